// Every endpoint of the stand-in answers a request without a valid token, and
// one with a malformed body or query, with a status and a `detail`.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { authRoutes } from "./families/auth";
import { apiRoutes, type RunningCoreService } from "./server";
import { startTestCoreService } from "./testing/testService";
import { serviceClient } from "./testing/serviceClient";

const routes = apiRoutes.filter((route) => !authRoutes.includes(route));
// Lists that take no input: nothing in them can be malformed.
const noInput = new Set([
  "GET /api/friends/list",
  "GET /api/mesh/peers",
  "GET /api/documents/list",
  "GET /api/documents/share-targets",
  "GET /api/docspace/tree",
  "GET /api/org/tree",
]);
const withIds = (path: string) => path.replace(/:[A-Za-z]+/g, "no-such-id");

let service: RunningCoreService;
let api: ReturnType<typeof serviceClient>;
let token: string;

beforeAll(async () => {
  service = await startTestCoreService();
  api = serviceClient(service);
  await api.register("ana@example.org", "ana", "password one");
  token = (await api.login("ana@example.org", "password one")).body.access_token;
});

afterAll(() => service.close());

describe("refusals", () => {
  it("serves the 55 endpoints of the contract, each once", () => {
    const all = apiRoutes.map((route) => `${route.method} ${route.path}`);
    expect(new Set(all).size).toBe(55);
    expect(all).toHaveLength(55);
  });

  it.each(routes.map((route) => [`${route.method} ${route.path}`, route] as const))(
    "%s: 401 without a token, 4xx for a malformed request, each with a detail",
    async (_name, route) => {
      const path = withIds(route.path);
      const anonymous = await api.call(
        route.method,
        path,
        route.method === "GET" || route.body === "multipart" ? undefined : {},
      );
      expect(anonymous.status).toBe(401);
      expect(anonymous.body.detail).toBeTruthy();
      if (noInput.has(`${route.method} ${route.path}`)) return;
      const body = route.method === "GET" || route.method === "DELETE" ? undefined : { node_id: 7, name: ["x"] };
      const malformed = await api.call(route.method, path, body, { token });
      expect([400, 404, 415]).toContain(malformed.status);
      expect(typeof malformed.body.detail).toBe("string");
    },
  );

  it.each([
    ["a body that is not JSON", "POST", "/api/mesh/send", "{nope", 400],
    ["a body that is an array", "POST", "/api/friends/request", [], 400],
    ["JSON where a form is expected", "POST", "/api/documents/encrypt-for-node?node_id=x", {}, 415],
  ])("answers %s with a detail", async (_case, method, path, body, status) => {
    const answer = await api.call(method, path, body, { token });
    expect(answer.status).toBe(status);
    expect(answer.body.detail).toBeTruthy();
  });
});
