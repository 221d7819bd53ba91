// The running stand-in core service for request tests: the shared client
// pointed at it, accounts and enrolled nodes made through the request
// functions themselves, and the service's request log.
import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { type RunningCoreService } from "../../../tools/core-service/server";
import { startTestCoreService } from "../../../tools/core-service/testing/testService";
import { serviceClient } from "../../../tools/core-service/testing/serviceClient";
import { coreClient, type CoreError, setAuthToken } from "../../foundation/coreClient";
import { generations } from "../../foundation/generations";
import type { NodeRecord, SessionRecord } from "../../foundation/records";
import { type MemoryStorage, installWebView } from "../../foundation/testing/fakeWebView";
import { login, registerAccount, requestEnrollToken } from "../account";
import { enrollNode } from "../enrolment";

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  bearer: string | null;
  body: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  status: number;
}

/** One signed-in user on one enrolled computer: its own web storage (and so its own keys) and token. */
export interface TestNode {
  email: string;
  nickname: string;
  password: string;
  session: SessionRecord;
  node: NodeRecord;
  storage: MemoryStorage;
}

export async function startStandIn() {
  const service: RunningCoreService = await startTestCoreService();
  coreClient.defaults.baseURL = service.url;
  const api = serviceClient(service);
  let current: TestNode | undefined;
  let count = 0;

  const log = async (): Promise<LoggedRequest[]> => (await api.call("GET", "/__test/requests")).body.requests;

  /** Acts as the given node from now on: its storage and its bearer token. */
  const actAs = (node: TestNode) => {
    vi.stubGlobal("localStorage", node.storage);
    setAuthToken(node.session.accessToken);
    current = node;
  };

  /** Registers, signs in and enrols a fresh node through the request functions. */
  const newNode = async (name = "node"): Promise<TestNode> => {
    count += 1;
    const nickname = `${name}${count}`;
    const email = `${nickname}@example.org`;
    const password = "correct horse 1";
    const { storage } = installWebView();
    await registerAccount(generations.ticket(), "Ana", "Rossi", email, nickname, password);
    const session = await login(generations.ticket(), email, password);
    await requestEnrollToken(generations.ticket());
    const token = (await api.call("GET", `/__test/enroll-token?email=${encodeURIComponent(email)}`)).body.token;
    const node = await enrollNode(generations.ticket(), token, `${nickname}-pc`, email, session.user.id ?? "");
    const made = { email, nickname, password, session, node, storage };
    actAs(made);
    return made;
  };

  /** Makes two accounts contacts, so their nodes reach each other. */
  const befriend = async (a: TestNode, b: TestNode) => {
    const request = await api.call(
      "POST",
      "/api/friends/request",
      { nickname: b.nickname },
      { token: a.session.accessToken },
    );
    await api.call("POST", `/api/friends/${request.body.friendship_id}/accept`, undefined, {
      token: b.session.accessToken,
    });
  };

  return {
    service,
    api,
    log,
    clearLog: () => api.call("DELETE", "/__test/requests"),
    lastRequest: async () => (await log()).at(-1) as LoggedRequest,
    inject: (injection: Record<string, unknown>) => api.call("POST", "/__test/inject", injection),
    clearInjections: () => api.call("DELETE", "/__test/injections"),
    actAs,
    newNode,
    befriend,
    current: () => current,
    close: () => service.close(),
  };
}

export type StandIn = Awaited<ReturnType<typeof startStandIn>>;

/** The error a request failed with, or null when it succeeded. */
export const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => null,
    (error: CoreError) => error,
  );

/**
 * Runs the stand-in for one test file: `setup` makes its accounts and nodes; after each test the
 * injections are dropped and the node that was acting at the end of `setup` acts again.
 */
export function withStandIn(setup: (standIn: StandIn) => Promise<void>): void {
  let standIn: StandIn | undefined;
  let acting: TestNode | undefined;
  beforeAll(async () => {
    standIn = await startStandIn();
    await setup(standIn);
    acting = standIn.current();
  });
  afterAll(() => standIn?.close());
  afterEach(async () => {
    await standIn?.clearInjections();
    if (acting) standIn?.actAs(acting);
  });
}
