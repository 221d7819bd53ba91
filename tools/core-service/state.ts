// Everything the stand-in service knows, in memory; a snapshot file (when the
// service is started with one) carries it over a restart.
import { createHmac, randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { RequestLog, type RequestLogOptions } from "./requestLog";

export interface UserAccount {
  id: string;
  email: string;
  nickname: string;
  firstName: string;
  lastName: string;
  role: string;
  passwordSalt: Buffer;
  passwordHash: Buffer;
  createdAt: string;
}

export interface AccessToken {
  userId: string;
  expiresAt: number;
}

export interface EnrollToken {
  userId: string;
  token: string;
  expiresAt: number;
}

// A failure or delay that the tests ask for on one route.
export interface Injection {
  method?: string;
  path: string;
  status?: number;
  body?: unknown;
  delayMs?: number;
  // How many more requests it applies to; null for all of them.
  remaining: number | null;
}

export const tokenLifetimeMs = 12 * 3600 * 1000;
export const enrollTokenLifetimeMs = 15 * 60 * 1000;

export type LoginTokenField = "access_token" | "token" | "none";

function hashPassword(password: string, salt: Buffer): Buffer {
  return scryptSync(password, salt, 32);
}

export class ServiceState {
  readonly users = new Map<string, UserAccount>();
  readonly tokens = new Map<string, AccessToken>();
  readonly enrollTokens = new Map<string, EnrollToken>();
  readonly injections: Injection[] = [];
  readonly requestLog: RequestLog;
  // Which member of the login answer carries the token (tests of clients
  // that must also read `token`).
  loginTokenField: LoginTokenField = "access_token";
  private readonly loginSecret = randomBytes(32);

  // Where messages meant for the user (the enrolment token a real service
  // would e-mail) go.
  constructor(
    readonly announce: (text: string) => void = console.log,
    requestLog: RequestLogOptions = {},
  ) {
    this.requestLog = new RequestLog(requestLog);
  }

  createUser(
    fields: Omit<UserAccount, "id" | "passwordSalt" | "passwordHash" | "createdAt" | "role">,
    password: string,
  ) {
    const passwordSalt = randomBytes(16);
    const user: UserAccount = {
      id: randomUUID(),
      ...fields,
      role: "user",
      passwordSalt,
      passwordHash: hashPassword(password, passwordSalt),
      createdAt: new Date().toISOString(),
    };
    this.users.set(user.id, user);
    return user;
  }

  setPassword(user: UserAccount, password: string): void {
    user.passwordSalt = randomBytes(16);
    user.passwordHash = hashPassword(password, user.passwordSalt);
  }

  passwordMatches(user: UserAccount, password: string): boolean {
    return timingSafeEqual(hashPassword(password, user.passwordSalt), user.passwordHash);
  }

  // By e-mail or nickname, without regard to case.
  findUser(identifier: string): UserAccount | undefined {
    const wanted = identifier.trim().toLowerCase();
    for (const user of this.users.values()) {
      if (user.email.toLowerCase() === wanted || user.nickname.toLowerCase() === wanted) return user;
    }
    return undefined;
  }

  nicknameTaken(nickname: string): boolean {
    const wanted = nickname.toLowerCase();
    return [...this.users.values()].some((user) => user.nickname.toLowerCase() === wanted);
  }

  // The login-sign signature binds the identifier to the timestamp, so the
  // login that follows must present both unchanged.
  loginSignature(identifier: string, timestamp: number): string {
    return createHmac("sha256", this.loginSecret)
      .update(`${identifier.trim().toLowerCase()}|${timestamp}`)
      .digest("base64url");
  }

  // Expired entries are dropped as new ones are issued, so neither map grows over a long run.
  private dropExpired(): void {
    const now = Date.now();
    for (const [token, entry] of this.tokens) if (entry.expiresAt <= now) this.tokens.delete(token);
    for (const [token, entry] of this.enrollTokens) if (entry.expiresAt <= now) this.enrollTokens.delete(token);
  }

  issueToken(user: UserAccount): string {
    this.dropExpired();
    const token = randomBytes(32).toString("base64url");
    this.tokens.set(token, { userId: user.id, expiresAt: Date.now() + tokenLifetimeMs });
    return token;
  }

  userForToken(token: string): UserAccount | undefined {
    const entry = this.tokens.get(token);
    if (!entry) return undefined;
    if (entry.expiresAt <= Date.now()) {
      this.tokens.delete(token);
      return undefined;
    }
    return this.users.get(entry.userId);
  }

  issueEnrollToken(user: UserAccount): EnrollToken {
    this.dropExpired();
    const token = `ENR-${randomBytes(6).toString("hex").toUpperCase()}`;
    const entry = { userId: user.id, token, expiresAt: Date.now() + enrollTokenLifetimeMs };
    this.enrollTokens.set(token, entry);
    return entry;
  }

  deleteUser(user: UserAccount): void {
    this.users.delete(user.id);
    for (const [token, entry] of this.tokens) if (entry.userId === user.id) this.tokens.delete(token);
    for (const [token, entry] of this.enrollTokens) if (entry.userId === user.id) this.enrollTokens.delete(token);
  }
}

export function serverUser(user: UserAccount) {
  return {
    id: user.id,
    email: user.email,
    first_name: user.firstName,
    last_name: user.lastName,
    full_name: `${user.firstName} ${user.lastName}`.trim(),
    nickname: user.nickname,
    role: user.role,
    created_at: user.createdAt,
  };
}
