// Account traffic: nickname check, registration, the two-step sign-in, the
// profile, password change, account deletion and the enrolment token.
import { coreClient, type ServerUser, setAuthToken } from "../foundation/coreClient";
import { saveCredentials } from "../foundation/desktopBridge";
import type { Ticket } from "../foundation/generations";
import type { SessionRecord, UserProfile } from "../foundation/records";
import * as v from "valibot";
import { flag, recordIn, recordOf, type Shape, text } from "../foundation/http/shapes";
import { serverUserShape } from "../foundation/http/serverUser";

const nicknameAnswer: Shape<{ available?: boolean }> = v.looseObject({ available: flag });
const registrationAnswer: Shape<{ message?: string }> = v.looseObject({ message: text });
const signatureAnswer = v.looseObject({ signature: text });
const loginAnswer = v.looseObject({ access_token: text, token: text });

export async function checkNickname(ticket: Ticket, nickname: string): Promise<{ available?: boolean }> {
  return (
    recordOf(
      nicknameAnswer,
      (await coreClient.get("/api/auth/check-nickname", { params: { nickname }, kvTicket: ticket })).data,
    ) ?? {}
  );
}

export async function registerAccount(
  ticket: Ticket,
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
  return (
    recordOf(registrationAnswer, (await coreClient.post("/api/auth/register", body, { kvTicket: ticket })).data) ?? {}
  );
}

function withoutAbsent(record: Record<string, unknown>): UserProfile {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined && value !== null));
}

/** Signs in and sets the bearer token; the caller stores the returned session. */
export async function login(ticket: Ticket, identifier: string, password: string): Promise<SessionRecord> {
  const email = identifier.trim();
  const kvTimestamp = Math.floor(Date.now() / 1000);
  const signed = (
    await coreClient.post("/api/auth/login-sign", { email, kv_timestamp: kvTimestamp }, { kvTicket: ticket })
  ).data;
  const body = {
    email,
    password,
    kv_timestamp: kvTimestamp,
    kv_signature: recordOf(signatureAnswer, signed)?.signature,
  };
  const data: unknown = (await coreClient.post("/api/auth/login", body, { kvTicket: ticket })).data;
  const answer = recordOf(loginAnswer, data);
  const token = answer?.access_token ?? answer?.token ?? "";
  setAuthToken(token);
  const user = recordIn(data, "user", serverUserShape) ?? {};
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

export async function fetchMe(ticket: Ticket): Promise<ServerUser> {
  return recordOf(serverUserShape, (await coreClient.get("/api/auth/me", { kvTicket: ticket })).data) ?? {};
}

/** Stores the new password for the silent re-login only once the service accepted it. */
export async function changePassword(ticket: Ticket, current: string, next: string, email: string): Promise<unknown> {
  const answer = (
    await coreClient.post(
      "/api/auth/change-password",
      { current_password: current, new_password: next },
      { kvTicket: ticket },
    )
  ).data;
  await saveCredentials({ email, password: next });
  return answer;
}

export async function deleteAccount(ticket: Ticket): Promise<unknown> {
  return (await coreClient.delete("/api/auth/account", { kvTicket: ticket })).data;
}

export async function requestEnrollToken(ticket: Ticket): Promise<unknown> {
  return (await coreClient.post("/api/auth/request-enroll-token", undefined, { kvTicket: ticket })).data;
}
