import type { NodeRecord, SessionRecord } from "../records";

export const node = (fields: Partial<NodeRecord> = {}): NodeRecord => ({
  id: "node-1",
  name: "Desk",
  trustStatus: "verified",
  enrolledAt: "2026-01-01T00:00:00.000Z",
  lastHeartbeatAt: "2026-01-01T00:00:00.000Z",
  coreUrl: "http://127.0.0.1:8787",
  ownerEmail: "ana@example.org",
  ownerId: "u1",
  ...fields,
});

export const session = (fields: Partial<SessionRecord> = {}): SessionRecord => ({
  accessToken: "token-a",
  user: { id: "u1", email: "ana@example.org", fullName: "Ana Rossi", role: "user" },
  ...fields,
});
