// Server-side opening of a document envelope this node holds no key copy for.
import type { DocumentEnvelope } from "./documentEnvelopes";
import { coreClient } from "../foundation/coreClient";
import type { Ticket } from "../foundation/generations";
import { jsonBlob, jsonBlobOptions } from "../foundation/http/jsonBody";
import { largeJsonTransfer } from "../foundation/http/largeJson";

/** POST "/api/envelope/decrypt-text" with the whole envelope; resolves with the answer ({`text`}). */
export async function decryptEnvelopeOnServer(ticket: Ticket, envelope: DocumentEnvelope): Promise<unknown> {
  return largeJsonTransfer((options) =>
    coreClient.post("/api/envelope/decrypt-text", jsonBlob({ envelope }), {
      ...jsonBlobOptions,
      ...options,
      kvTicket: ticket,
    }),
  );
}
