import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { startStandIn } from "./webHarness";
import { hangGuardMs, polled, untilPolled } from "./waits";
import { countOf, firstRun, pin, shot, type, waitFor } from "./windowSteps";

interface Logged {
  method: string;
  path: string;
  body: Record<string, unknown> | null;
  status: number;
}

const signNodePath = (id: string) => `/api/quorum/requests/${id}/sign-node`;

describe("quorum approvals in the real window", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("approves and vetoes with the PIN, refuses what it must not sign, and signs out at the fifth wrong PIN", async () => {
    const core = await startStandIn();
    const forwarder = await startCoreForwarder(core.url);
    const capabilities = { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } };
    const control = async (method: string, path: string, body?: unknown) => {
      const answer = await fetch(`${core.url}${path}`, {
        method,
        headers: { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return answer.json();
    };
    const log = async (): Promise<Logged[]> => (await control("GET", "/__test/requests")).requests;
    const votes = async () => (await log()).filter((entry) => entry.path.endsWith("/sign-node"));
    try {
      const started = await launchApp({ capabilities });
      app = started;
      await firstRun(started, core.url);
      const nodeId = (await log()).find((entry) => entry.path === "/api/node-enrollment/challenge")?.body?.node_id;
      expect(typeof nodeId).toBe("string");
      const newRequest = (fields: Record<string, unknown>) =>
        control("POST", "/__test/quorum", {
          node_id: nodeId,
          action_summary: "Wire 25,000 EUR to IT60X0542811101000000123456",
          context_metadata: { caller_ip: "10.0.0.7", hostname: "ops-7" },
          ...fields,
        });
      const text = async (testId: string) => (await waitFor(started, `[data-testid=${testId}]`)).getText();
      // A request the service lists shows at the next poll of the pending requests.
      const policyShown = (name: string) =>
        untilPolled(started, polled.quorum, async () => {
          const shown = await started.driver.findElements(By.css("[data-testid=quorum-policy]"));
          expect(shown.length > 0 ? await shown[0].getText() : "").toBe(name);
        });
      const confirmWithPin = async (decision: "approve" | "reject", typed = pin) => {
        await (await waitFor(started, `[data-testid=quorum-${decision}]`)).click();
        await type(started, "#quorum-pin", typed);
        await started.driver.findElement(By.css("[data-testid=quorum-confirm-pin]")).click();
      };

      // Two requests in one poll: the dialog opens on the first, the sidebar counts both.
      const payment = await newRequest({ policy_name: "Payments over 10,000 EUR", required_approvals: 1 });
      const export_ = await newRequest({ policy_name: "Data export", required_approvals: 2, total_approvers: 3 });
      await policyShown("Payments over 10,000 EUR");
      expect(await text("quorum-badge")).toContain("0/1");
      await shot(started, "40-quorum-dialog");
      await confirmWithPin("approve");
      await started.driver.wait(until.elementLocated(By.css("[data-testid=quorum-banner]")), hangGuardMs);
      expect(await text("quorum-banner")).toContain("(1/1)");
      await shot(started, "41-quorum-approved");
      const [approval] = await votes();
      expect(approval).toMatchObject({
        path: signNodePath(payment.request_id),
        status: 200,
        body: { node_id: nodeId, decision: "approve", biometric_verified: true },
      });

      // The second request comes to the front; a veto is a signed vote with false.
      await policyShown("Data export");
      await confirmWithPin("reject");
      await started.driver.wait(async () => (await votes()).length === 2, hangGuardMs);
      expect((await votes())[1]).toMatchObject({
        path: signNodePath(export_.request_id),
        status: 200,
        body: { decision: "reject" },
      });
      await started.driver.wait(async () => (await countOf(started, "[data-testid=quorum-dialog]")) === 0, hangGuardMs);

      // What the service lists but this node must not sign: a changed transcript, then another node's request.
      const listed = (await newRequest({ policy_name: "Template" })) as Record<string, string>;
      await policyShown("Template");
      const served = (pending: Record<string, unknown>) =>
        control("POST", "/__test/inject", {
          method: "GET",
          path: "/api/quorum/my-pending",
          status: 200,
          body: { pending_requests: [pending] },
          times: null,
        });
      await control("DELETE", "/__test/injections");
      await served({
        ...listed,
        request_id: "changed-1",
        policy_name: "Changed transcript",
        canonical_approve_transcript: listed.canonical_approve_transcript.replace(
          "decision=approve",
          "decision=reject",
        ),
      });
      await policyShown("Changed transcript");
      await confirmWithPin("approve");
      await started.driver.wait(
        async () => (await text("quorum-error")) === "Trascrizione crittografica Quorum non integra.",
        hangGuardMs,
      );
      await control("DELETE", "/__test/injections");
      await served({
        ...listed,
        request_id: "foreign-1",
        node_id: "another-node",
        policy_name: "Another node",
        canonical_approve_transcript: listed.canonical_approve_transcript.replace(
          `node=${nodeId}`,
          "node=another-node",
        ),
      });
      await policyShown("Another node");
      await (await waitFor(started, "[data-testid=quorum-approve]")).click();
      await started.driver.wait(async () => (await text("quorum-error")).includes("altro nodo"), hangGuardMs);
      expect(await started.driver.findElements(By.css("#quorum-pin"))).toHaveLength(0);
      await shot(started, "42-quorum-foreign-refused");
      await control("DELETE", "/__test/injections");
      expect(await votes()).toHaveLength(2);

      // Wrong PINs: the attempts count down, the fifth signs out, and nothing is signed.
      await policyShown("Template");
      await (await waitFor(started, "[data-testid=quorum-approve]")).click();
      for (const remaining of [4, 3, 2, 1]) {
        await type(started, "#quorum-pin", "000000");
        await started.driver.findElement(By.css("[data-testid=quorum-confirm-pin]")).click();
        await started.driver.wait(async () => (await text("quorum-error")).includes(`${remaining}`), hangGuardMs);
      }
      await type(started, "#quorum-pin", "000000");
      await started.driver.findElement(By.css("[data-testid=quorum-confirm-pin]")).click();
      await waitFor(started, "input[name=email], [role=tab]");
      await shot(started, "43-quorum-wiped-signed-out");
      expect(await started.driver.findElements(By.css("[data-testid=quorum-dialog]"))).toHaveLength(0);
      expect(await votes()).toHaveLength(2);
    } finally {
      await forwarder.close();
      core.stop();
    }
  });
});
