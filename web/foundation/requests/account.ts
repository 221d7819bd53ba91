// Account traffic: nickname check, registration, the two-step sign-in, the
// profile, password change, account deletion and the enrolment token.
import { coreClient, type ServerUser, setAuthToken } from "../coreClient";
import { saveCredentials } from "../desktopBridge";
import type { SessionRecord, UserProfile } from "../records";
import { type Answer, member } from "./answers";

export async function checkNickname(nickname: string): Promise<{ available?: boolean }> {
  return (await coreClient.get("/api/auth/check-nickname", { params: { nickname } })).data;
}

export async function registerAccount(
  firstName: string,
  lastName: string,
  email: string,
  nickname: string,
  password: string,
): Promise<{ message?: string }> {
  const body = {
    first_name: firstName.trim(),
    last_name: lastName.trim(),
    email: email.trim(),
    nickname: nickname.trim(),
    password,
  };
  return (await coreClient.post("/api/auth/register", body)).data;
}

function withoutAbsent(record: Record<string, unknown>): UserProfile {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined && value !== null));
}

/** Signs in and sets the bearer token; the caller stores the returned session. */
export async function login(identifier: string, password: string): Promise<SessionRecord> {
  const email = identifier.trim();
  const kvTimestamp = Math.floor(Date.now() / 1000);
  const signed = (await coreClient.post("/api/auth/login-sign", { email, kv_timestamp: kvTimestamp })).data;
  const body = { email, password, kv_timestamp: kvTimestamp, kv_signature: member<string>(signed, "signature") };
  const answer: Answer = (await coreClient.post("/api/auth/login", body)).data ?? {};
  const token = member<string>(answer, "access_token") ?? member<string>(answer, "token") ?? "";
  setAuthToken(token);
  const user = member<ServerUser>(answer, "user") ?? {};
  await saveCredentials({ email: user.email ?? email, password });
  return {
    accessToken: token,
    user: withoutAbsent({
      id: user.id ?? email,
      email: user.email ?? email,
      firstName: user.first_name,
      lastName: user.last_name,
      fullName: user.full_name ?? user.email,
      nickname: user.nickname,
      role: user.role ?? "user",
    }),
  };
}

export async function fetchMe(): Promise<ServerUser> {
  return (await coreClient.get("/api/auth/me")).data;
}

/** Stores the new password for the silent re-login only once the service accepted it. */
export async function changePassword(current: string, next: string, email: string): Promise<unknown> {
  const answer = (await coreClient.post("/api/auth/change-password", { current_password: current, new_password: next }))
    .data;
  await saveCredentials({ email, password: next });
  return answer;
}

export async function deleteAccount(): Promise<unknown> {
  return (await coreClient.delete("/api/auth/account")).data;
}

export async function requestEnrollToken(): Promise<unknown> {
  return (await coreClient.post("/api/auth/request-enroll-token")).data;
}
