// Accounts: registration, the two-step sign-in, profile, password, deletion
// and the enrolment token.
import { HttpError, objectBody, requiredInteger, requiredText, type Route } from "../http";
import { boundedText, maxEmailLength, maxPersonNameLength } from "../fields";
import { recordsOf } from "../records";
import { enrollTokenLifetimeMs, type ServiceState, serverUser, type UserAccount } from "../state";

// How far a sign-in timestamp may stand from the service's clock.
const timestampWindowSeconds = 300;
const emailShape = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const nicknameShape = /^[A-Za-z0-9_.]{3,32}$/;
const minimumPasswordLength = 8;

function checkTimestamp(timestamp: number): void {
  if (Math.abs(Math.floor(Date.now() / 1000) - timestamp) > timestampWindowSeconds) {
    throw new HttpError(400, "Timestamp di accesso non valido.");
  }
}

// Stands in for the e-mail a real service would send: one console line that
// says what the token is for.
function sendEnrollToken(state: ServiceState, user: UserAccount) {
  const entry = state.issueEnrollToken(user);
  state.announce(
    `enrolment token for ${user.email}: ${entry.token} ` +
      `(type it into the app's node enrolment screen within ${enrollTokenLifetimeMs / 60_000} minutes)`,
  );
  return entry;
}

function hasNode(state: ServiceState, user: UserAccount): boolean {
  return recordsOf(state).nodes.where("owner_id = ?", user.id).length > 0;
}

export const authRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/auth/check-nickname",
    auth: false,
    handle: ({ state, query }) => {
      const nickname = (query.get("nickname") ?? "").trim().replace(/^@/, "");
      if (!nicknameShape.test(nickname)) throw new HttpError(400, "Nickname non valido.");
      return { body: { nickname: nickname.toLowerCase(), available: !state.nicknameTaken(nickname) } };
    },
  },
  {
    method: "POST",
    path: "/api/auth/register",
    auth: false,
    handle: ({ state, body }) => {
      const fields = objectBody(body);
      const firstName = boundedText(requiredText(fields, "first_name").trim(), "first_name", maxPersonNameLength);
      const lastName = boundedText(requiredText(fields, "last_name").trim(), "last_name", maxPersonNameLength);
      const email = boundedText(requiredText(fields, "email").trim(), "email", maxEmailLength);
      const nickname = requiredText(fields, "nickname").trim().replace(/^@/, "");
      const password = requiredText(fields, "password");
      if (!emailShape.test(email)) throw new HttpError(400, "Indirizzo email non valido.");
      if (!nicknameShape.test(nickname)) throw new HttpError(400, "Nickname non valido.");
      if (password.length < minimumPasswordLength) {
        throw new HttpError(400, `La password deve contenere almeno ${minimumPasswordLength} caratteri.`);
      }
      if (state.findUser(email)) throw new HttpError(409, "Email già registrata.");
      if (state.nicknameTaken(nickname)) throw new HttpError(409, "Nickname non disponibile.");
      const user = state.createUser({ email, nickname: nickname.toLowerCase(), firstName, lastName }, password);
      sendEnrollToken(state, user);
      return { status: 201, body: { message: "Registrazione completata. Ora puoi accedere.", user_id: user.id } };
    },
  },
  {
    method: "POST",
    path: "/api/auth/login-sign",
    auth: false,
    handle: ({ state, body }) => {
      const fields = objectBody(body);
      const identifier = requiredText(fields, "email");
      const timestamp = requiredInteger(fields, "kv_timestamp");
      checkTimestamp(timestamp);
      // Signed whether or not the account exists, so the answer tells nothing.
      return { body: { signature: state.loginSignature(identifier, timestamp) } };
    },
  },
  {
    method: "POST",
    path: "/api/auth/login",
    auth: false,
    handle: ({ state, body }) => {
      const fields = objectBody(body);
      const identifier = requiredText(fields, "email");
      const password = requiredText(fields, "password");
      const timestamp = requiredInteger(fields, "kv_timestamp");
      const signature = requiredText(fields, "kv_signature");
      checkTimestamp(timestamp);
      if (signature !== state.loginSignature(identifier, timestamp)) {
        throw new HttpError(401, "Firma di accesso non valida.");
      }
      const user = state.findUser(identifier);
      if (!user || !state.passwordMatches(user, password)) throw new HttpError(401, "Credenziali non valide.");
      const token = state.issueToken(user);
      // A new user signs in next and meets the enrolment screen: the token is ready on the console.
      if (!hasNode(state, user)) sendEnrollToken(state, user);
      const answer: Record<string, unknown> = { token_type: "bearer", user: serverUser(user) };
      if (state.loginTokenField !== "none") answer[state.loginTokenField] = token;
      return { body: answer };
    },
  },
  {
    method: "GET",
    path: "/api/auth/me",
    auth: true,
    handle: ({ user }) => ({ body: serverUser(user) }),
  },
  {
    method: "POST",
    path: "/api/auth/change-password",
    auth: true,
    handle: ({ state, user, body }) => {
      const fields = objectBody(body);
      const current = requiredText(fields, "current_password");
      const next = requiredText(fields, "new_password");
      if (!state.passwordMatches(user, current)) throw new HttpError(400, "La password attuale non è corretta.");
      if (next.length < minimumPasswordLength) {
        throw new HttpError(400, `La password deve contenere almeno ${minimumPasswordLength} caratteri.`);
      }
      state.setPassword(user, next);
      return { body: { message: "Password aggiornata." } };
    },
  },
  {
    method: "DELETE",
    path: "/api/auth/account",
    auth: true,
    handle: ({ state, user }) => {
      const records = recordsOf(state);
      records.deleteAccount(user);
      return {
        body: { message: "Account eliminato." },
        afterCommit: () => records.eraseDeleted(),
        unfinished:
          "Eliminazione dell'account registrata ma non ancora completa: i suoi dati saranno cancellati dai file " +
          "del servizio appena possibile, al più tardi al prossimo avvio.",
      };
    },
  },
  {
    method: "POST",
    path: "/api/auth/request-enroll-token",
    auth: true,
    handle: ({ state, user }) => {
      const entry = sendEnrollToken(state, user);
      return {
        body: {
          message: "Token di attivazione inviato all'indirizzo email dell'account.",
          expires_at: new Date(entry.expiresAt).toISOString(),
        },
      };
    },
  },
];
