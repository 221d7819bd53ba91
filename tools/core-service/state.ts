// The accounts and sign-in tokens of the stand-in service, in its database,
// beside what only the running process needs (test injections, the log).
import { createHmac, randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { RequestLog, type RequestLogOptions } from "./requestLog";
import type { ContentFiles } from "./storage/contentFiles";
import type { Db } from "./storage/database";
import * as schema from "./storage/schema";
import { Table } from "./storage/table";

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
  /** The exact path, or a prefix followed by "*". */
  path: string;
  status?: number;
  body?: unknown;
  delayMs?: number;
  // Held until a test releases it, so a test can act while the request is surely on its way.
  hold?: boolean;
  // How many more requests it applies to; null for all of them.
  remaining: number | null;
}

/** A request an injection holds, as the tests see it, and how to let it go on. */
export interface HeldRequest {
  method: string;
  path: string;
  release(): void;
}

export const tokenLifetimeMs = 12 * 3600 * 1000;
export const enrollTokenLifetimeMs = 15 * 60 * 1000;

export type LoginTokenField = "access_token" | "token" | "none";

function hashPassword(password: string, salt: Buffer): Buffer {
  return scryptSync(password, salt, 32);
}

export class ServiceState {
  readonly users: Table<UserAccount>;
  readonly tokens: Table<AccessToken>;
  readonly enrollTokens: Table<EnrollToken>;
  readonly injections: Injection[] = [];
  readonly held: HeldRequest[] = [];
  readonly requestLog: RequestLog;
  // Which member of the login answer carries the token (tests of clients
  // that must also read `token`).
  loginTokenField: LoginTokenField = "access_token";
  private readonly loginSecret = randomBytes(32);

  // Where messages meant for the user (the enrolment token a real service
  // would e-mail) go.
  constructor(
    readonly db: Db,
    readonly files: ContentFiles,
    readonly announce: (text: string) => void = console.log,
    requestLog: RequestLogOptions = {},
  ) {
    this.requestLog = new RequestLog(requestLog);
    this.users = new Table(db, schema.users);
    this.tokens = new Table(db, schema.tokens);
    this.enrollTokens = new Table(db, schema.enrollTokens);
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
    this.users.set(user.id, user);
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

  // Expired entries are dropped as new ones are issued, so neither table grows over a long run.
  private dropExpired(): void {
    const now = Date.now();
    this.tokens.deleteWhere("expires_at <= ?", now);
    this.enrollTokens.deleteWhere("expires_at <= ?", now);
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
    this.tokens.deleteWhere("user_id = ?", user.id);
    this.enrollTokens.deleteWhere("user_id = ?", user.id);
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
