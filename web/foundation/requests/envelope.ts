// Server-side opening of a document envelope this node holds no key copy for.
import type { DocumentEnvelope } from "../../crypto/documentEnvelopes";
import { coreClient } from "../coreClient";
import { withProgressTimeout } from "./transfer";

/** POST "/api/envelope/decrypt-text" with the whole envelope; resolves with the answer ({`text`}). */
export async function decryptEnvelopeOnServer(envelope: DocumentEnvelope): Promise<unknown> {
  const response = await withProgressTimeout((options) =>
    coreClient.post("/api/envelope/decrypt-text", { envelope }, options),
  );
  return response.data;
}
