import { generations } from "../foundation/generations";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadCredentials, saveCredentials } from "../foundation/desktopBridge";
import { installWebView } from "../foundation/testing/fakeWebView";
import {
  changePassword,
  checkNickname,
  deleteAccount,
  fetchMe,
  login,
  registerAccount,
  requestEnrollToken,
} from "./account";
import { failure, startStandIn, type StandIn } from "./testing/standIn";

let standIn: StandIn;

beforeAll(async () => {
  standIn = await startStandIn();
  installWebView();
  await registerAccount(generations.ticket(), "Ana", "Rossi", "ana@example.org", "ana", "  spaced pass  ");
});

afterAll(() => standIn.close());

describe("registration and nickname check", () => {
  it("sends the trimmed fields and the password as typed, in order", async () => {
    await standIn.clearLog();
    const answer = await registerAccount(
      generations.ticket(),
      "  Bea ",
      " Neri",
      " bea@example.org ",
      " bea ",
      " pw with spaces ",
    );
    expect(answer.message).toBeTruthy();
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path, sent.status]).toEqual(["POST", "/api/auth/register", 201]);
    expect(Object.keys(sent.body)).toEqual(["first_name", "last_name", "email", "nickname", "password"]);
    expect(sent.body).toMatchObject({
      first_name: "Bea",
      last_name: "Neri",
      email: "bea@example.org",
      nickname: "bea",
    });
  });

  it.each([
    ["a free nickname", "zeta", true],
    ["a taken one", "ana", false],
  ])("answers %s", async (_case, nickname, available) => {
    expect(await checkNickname(generations.ticket(), nickname)).toMatchObject({ available });
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path, sent.query]).toEqual(["GET", "/api/auth/check-nickname", { nickname }]);
  });

  it.each([
    ["a malformed nickname", () => checkNickname(generations.ticket(), "a"), 400],
    [
      "a registered e-mail",
      () => registerAccount(generations.ticket(), "A", "B", "ana@example.org", "other", "long enough 1"),
      409,
    ],
  ])("passes the service's refusal of %s through unchanged", async (_case, call, status) => {
    const error = await failure(call());
    expect(error?.response?.status).toBe(status);
    expect(typeof error?.response?.data.detail).toBe("string");
  });
});

describe("sign-in", () => {
  it("signs the same timestamp twice, keeps the password as typed and sets the bearer token", async () => {
    await standIn.clearLog();
    const session = await login(generations.ticket(), "  ana@example.org ", "  spaced pass  ");
    const [sign, signIn] = await standIn.log();
    expect(sign.body).toEqual({ email: "ana@example.org", kv_timestamp: signIn.body.kv_timestamp });
    expect(Object.keys(signIn.body)).toEqual(["email", "password", "kv_timestamp", "kv_signature"]);
    expect(signIn.body.kv_signature).toBeTruthy();
    expect(session.user).toEqual({
      id: session.user.id,
      email: "ana@example.org",
      firstName: "Ana",
      lastName: "Rossi",
      fullName: "Ana Rossi",
      nickname: "ana",
      role: "user",
    });
    expect(await loadCredentials()).toEqual({ email: "ana@example.org", password: "  spaced pass  " });
    await fetchMe(generations.ticket());
    expect((await standIn.lastRequest()).bearer).toBe(session.accessToken);
  });

  it.each([
    ["only `token`", "token", true],
    ["no token at all", "none", false],
  ])("reads the token of an answer with %s", async (_case, field, hasToken) => {
    await standIn.api.call("POST", "/__test/login-token-field", { field });
    try {
      const session = await login(generations.ticket(), "ana", "  spaced pass  ");
      expect(session.accessToken !== "").toBe(hasToken);
      await fetchMe(generations.ticket()).catch(() => undefined);
      expect((await standIn.lastRequest()).bearer).toBe(hasToken ? session.accessToken : null);
    } finally {
      await standIn.api.call("POST", "/__test/login-token-field", { field: "access_token" });
    }
  });

  it("hands over the 401 of a wrong password without re-login and stores nothing", async () => {
    await saveCredentials({ email: "kept@example.org", password: "kept" });
    await standIn.clearLog();
    const error = await failure(login(generations.ticket(), "ana@example.org", "wrong password"));
    expect(error?.response?.status).toBe(401);
    expect(error?.response?.data.detail).toBe("Credenziali non valide.");
    expect((await standIn.log()).map((entry) => entry.path)).toEqual(["/api/auth/login-sign", "/api/auth/login"]);
    expect(await loadCredentials()).toEqual({ email: "kept@example.org", password: "kept" });
  });
});

describe("profile, password, enrolment token and deletion", () => {
  it("changes the password and stores it only once the service accepted it", async () => {
    await login(generations.ticket(), "bea", " pw with spaces ");
    const refused = await failure(changePassword(generations.ticket(), "not it", "new password 2", "bea@example.org"));
    expect(refused?.response?.status).toBe(400);
    expect(await loadCredentials()).toEqual({ email: "bea@example.org", password: " pw with spaces " });
    await changePassword(generations.ticket(), " pw with spaces ", "new password 2", "bea@example.org");
    const sent = await standIn.lastRequest();
    expect(sent.path).toBe("/api/auth/change-password");
    expect(await loadCredentials()).toEqual({ email: "bea@example.org", password: "new password 2" });
  });

  it("asks for an enrolment token with no body, reads the profile, then deletes the account", async () => {
    await requestEnrollToken(generations.ticket());
    const asked = await standIn.lastRequest();
    expect([asked.method, asked.path, asked.body]).toEqual(["POST", "/api/auth/request-enroll-token", undefined]);
    expect(await fetchMe(generations.ticket())).toMatchObject({ email: "bea@example.org", nickname: "bea" });
    await deleteAccount(generations.ticket());
    expect((await standIn.lastRequest()).method).toBe("DELETE");
    const after = await failure(fetchMe(generations.ticket()));
    expect(after?.response?.status).toBe(401);
  });
});
