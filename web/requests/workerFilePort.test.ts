import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { fromBase64 } from "../foundation/codecs";
import { uploadDocument } from "./documents";
import { type StandIn, type TestNode, withStandIn } from "./testing/standIn";
import { cryptoVault } from "../crypto";
import { Superseded } from "../foundation/generations";
import { serveFilePort } from "../crypto/fileWorker/fileWorkerService";
import type { FromWorker, ToWorker } from "../crypto/fileWorker/protocol";
import { WorkerFilePort } from "../crypto/fileWorker/workerFilePort";

// The page's side of the file worker against the worker's own code, run in this process: messages
// cross as they do between threads, cloned, with the listed buffers moved rather than copied.

const later = () => new Promise((resolve) => setTimeout(resolve, 0));

class InProcessWorker {
  onmessage: ((event: { data: FromWorker }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  /** Every message as the worker received it. */
  readonly received: ToWorker[] = [];
  /** Every message as the page received it. */
  readonly delivered: FromWorker[] = [];
  private stopped = false;
  private readonly serve = serveFilePort((message, transfer = []) => {
    const data = structuredClone(message, { transfer });
    setTimeout(() => {
      if (this.stopped) return;
      this.delivered.push(data);
      this.onmessage?.({ data });
    }, 0);
  });

  postMessage(message: ToWorker, transfer: Transferable[] = []): void {
    const data = structuredClone(message, { transfer });
    this.received.push(data);
    setTimeout(() => this.serve(data), 0);
  }

  terminate(): void {
    this.stopped = true;
  }

  fail(): void {
    this.onerror?.({ message: "The file worker stopped", preventDefault() {} });
  }
}

const portOver = (workers: InProcessWorker[]) =>
  new WorkerFilePort(() => {
    const worker = new InProcessWorker();
    workers.push(worker);
    return worker as unknown as Worker;
  });

let standIn: StandIn;
let ana: TestNode;
let documentId: string;

withStandIn(async (started) => {
  standIn = started;
  ana = await standIn.newNode("ana");
  const bytes = new Uint8Array(300_000).map((_, i) => (i * 13) % 251);
  documentId = (await uploadDocument(generations.ticket(), ana.node.id, new File([bytes], "plan.bin"))).id;
});

const envelopeRequest = () => ({
  url: `${standIn.service.url}/api/documents/${documentId}/download-kvale`,
  method: "GET",
  headers: { Authorization: `Bearer ${ana.session.accessToken}` },
});
const kemKey = async () => fromBase64((await cryptoVault.ensureKeys()).kemSecretKey);
const zeroed = (bytes: Uint8Array) => bytes.every((byte) => byte === 0);

describe("the file worker's jobs", () => {
  it("hands the key over without a copy, and a lock zero-fills the worker's copy and returns nothing", async () => {
    const workers: InProcessWorker[] = [];
    const port = portOver(workers);
    const fetched = await port.fetch(envelopeRequest(), undefined, () => {});
    const key = await kemKey();
    const opening = port.open(fetched.job!, "envelope", "", new Map(), key);
    expect(key.length).toBe(0);

    port.abortAll();
    await expect(opening).rejects.toBeInstanceOf(Superseded);
    // the worker still answers the opening it was running; the page wipes what that answer carries
    while (!workers[0].delivered.some((message) => message.type === "failed" || message.type === "opened")) {
      await later();
    }
    const sent = workers[0].received.find((message) => message.type === "open");
    expect(sent?.type === "open" && zeroed(sent.kemSecretKey)).toBe(true);
    for (const message of workers[0].delivered) {
      if (message.type === "opened" && "opened" in message.opening)
        expect(zeroed(message.opening.opened.bytes)).toBe(true);
    }
  });

  it("stops a fetch in flight at a lock and drops the body it held", async () => {
    await standIn.inject({ path: `/api/documents/${documentId}/download-kvale`, delay_ms: 300 });
    const workers: InProcessWorker[] = [];
    const port = portOver(workers);
    const fetching = port.fetch(envelopeRequest(), undefined, () => {});
    await later();
    port.abortAll();
    await expect(fetching).rejects.toBeInstanceOf(Superseded);
  });

  it("makes a share's key copy in the worker, and refuses there an envelope with too many copies to try", async () => {
    const port = portOver([]);
    const recipient = await cryptoVault.ensureKeys();
    const fetched = await port.fetch(envelopeRequest(), undefined, () => {});
    const key = await kemKey();
    const grant = await port.grant(fetched.job!, recipient.kemPublicKey, key);
    expect(key.length).toBe(0);
    expect(grant.kem_algorithm).toBe("ML-KEM-768");
    const copy = {
      kem_ciphertext: grant.kem_ciphertext,
      wrap_nonce: grant.wrap_nonce,
      wrapped_data_key: grant.wrapped_data_key,
    };
    expect(cryptoVault.tryUnwrapDataKeyFromBlock(copy, await kemKey())).toHaveLength(32);

    const path = `/api/documents/${documentId}/download-kvale`;
    await standIn.inject({
      path,
      method: "get",
      status: 200,
      body: { recipients: Array(1_001).fill({ ...copy, kem_ciphertext: "AAAA" }) },
    });
    const crowded = await port.fetch(envelopeRequest(), undefined, () => {});
    await expect(port.grant(crowded.job!, recipient.kemPublicKey, await kemKey())).rejects.toThrow(
      "Busta del documento non valida: troppe copie della chiave.",
    );
  });

  it("never reuses a job number after the worker failed, so an old job cannot open a new job's answer", async () => {
    const workers: InProcessWorker[] = [];
    const port = portOver(workers);
    const first = await port.fetch(envelopeRequest(), undefined, () => {});
    workers[0].fail();
    const second = await port.fetch(envelopeRequest(), undefined, () => {});
    expect(workers).toHaveLength(2);
    expect(second.job).not.toBe(first.job);

    await expect(port.open(first.job!, "envelope", "", new Map(), await kemKey())).rejects.toThrow("no longer held");
    const opening = await port.open(second.job!, "envelope", "", new Map(), await kemKey());
    expect("opened" in opening && opening.opened.bytes.length).toBe(300_000);
  });
});

/** A worker whose answers the test writes itself. */
class ScriptedWorker {
  onmessage: ((event: { data: FromWorker }) => void) | null = null;
  onerror: unknown = null;
  readonly received: ToWorker[] = [];
  postMessage(message: ToWorker): void {
    this.received.push(message);
  }
  terminate(): void {}
  answer(data: FromWorker): void {
    this.onmessage?.({ data });
  }
}

const fetchedAnswer = (id: number, job: number | null, body: Uint8Array | null): FromWorker => ({
  type: "fetched",
  id,
  answer: { status: job === null ? 404 : 200, statusText: "", headers: {}, job, body },
});
const openedAnswer = (id: number, bytes: Uint8Array): FromWorker => ({
  type: "opened",
  id,
  opening: { opened: { bytes, file: new Blob([]), sha256: "", filename: "", mimeType: "" } },
});

describe("answers nobody waits for", () => {
  it.each([
    ["a second answer of a finished fetch", (bytes: Uint8Array) => fetchedAnswer(1, null, bytes)],
    ["the opened file of an unknown job", (bytes: Uint8Array) => openedAnswer(9, bytes)],
    ["an answer of a job a lock aborted", (bytes: Uint8Array) => openedAnswer(2, bytes)],
  ])("wipes %s", async (_case, stale) => {
    const worker = new ScriptedWorker();
    const port = new WorkerFilePort(() => worker as unknown as Worker);
    const fetching = port.fetch(envelopeRequest(), undefined, () => {});
    worker.answer(fetchedAnswer(1, 1, null));
    expect((await fetching).job).toBe(1);
    const opening = port.open(1, "envelope", "", new Map(), Uint8Array.of(7, 7));
    port.abortAll();
    await expect(opening).rejects.toBeInstanceOf(Superseded);

    const bytes = Uint8Array.of(1, 2, 3);
    worker.answer(stale(bytes));
    expect(zeroed(bytes)).toBe(true);
  });

  it("drops the body a late fetch answer left with the worker", () => {
    const worker = new ScriptedWorker();
    const port = new WorkerFilePort(() => worker as unknown as Worker);
    void port.fetch(envelopeRequest(), undefined, () => {}).catch(() => undefined);
    port.abortAll();
    worker.answer(fetchedAnswer(1, 1, null));
    expect(worker.received.at(-1)).toEqual({ type: "drop", job: 1 });
  });
});
