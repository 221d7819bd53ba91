// The answers of a large account, served to a page in place of the core service's own: thousands of
// contacts, nodes, groups and documents, and a folder chain thousands deep. Each list is in the order
// the client shows it, so its last entry is the one a reader reaches by scrolling to the end.
import type { Page, Route } from "playwright-core";

export interface AccountSizes {
  contacts: number;
  nodes: number;
  groups: number;
  documents: number;
  chainDepth: number;
}

export const largeAccount: AccountSizes = {
  contacts: 10_000,
  nodes: 10_000,
  groups: 5_000,
  documents: 20_000,
  chainDepth: 4_000,
};

const start = Date.parse("2026-06-01T12:00:00Z");
/** Newest first: the i-th entry is i minutes older than the first. */
const minutesBefore = (minutes: number) => new Date(start - minutes * 60_000).toISOString();

export const contactName = (i: number) => `Contact ${i}`;
export const nodeName = (i: number) => `Desk ${i}`;
export const groupName = (i: number) => `Team ${i}`;
export const documentName = (i: number) => `report-${i}.pdf`;
export const folderName = (level: number) => `level ${level}`;

export interface AccountAnswers {
  "/api/friends/list": string;
  "/api/mesh/peers": string;
  "/api/mesh/groups": string;
  "/api/documents/list": string;
  "/api/docspace/tree": string;
}

export function accountAnswers(sizes: AccountSizes): AccountAnswers {
  const list = <T>(count: number, entry: (i: number) => T) => Array.from({ length: count }, (_, i) => entry(i));
  return {
    "/api/friends/list": JSON.stringify({
      friends: list(sizes.contacts, (i) => ({
        friendship_id: `friendship-${i}`,
        peer_name: contactName(i),
        peer_nickname: `contact${i}`,
        peer_email: `contact${i}@example.org`,
      })),
      incoming_requests: [],
      outgoing_requests: [],
    }),
    "/api/mesh/peers": JSON.stringify({
      peers: list(sizes.nodes, (i) => ({
        node_id: `node-${i}`,
        name: nodeName(i),
        kem_public_key: "k",
        owner_email: `contact${i}@example.org`,
        runtime_status: "offline",
        last_message_at: minutesBefore(i),
      })),
    }),
    "/api/mesh/groups": groupsAnswer(sizes.groups),
    "/api/documents/list": JSON.stringify({
      documents: list(sizes.documents, (i) => ({
        id: `document-${i}`,
        original_filename: documentName(i),
        original_size: 1000 + i,
        updated_at: minutesBefore(i),
        owner_email: "owner@example.org",
        status: "encrypted",
      })),
    }),
    "/api/docspace/tree": JSON.stringify({
      folders: list(sizes.chainDepth, (level) => ({
        id: `folder-${level}`,
        name: folderName(level),
        parent_id: level === 0 ? null : `folder-${level - 1}`,
        scope: "personal",
      })),
    }),
  };
}

export function groupsAnswer(count: number): string {
  return JSON.stringify({
    groups: Array.from({ length: count }, (_, i) => ({
      id: `group-${i}`,
      name: groupName(i),
      creator_node_id: "node-0",
      members: [],
      last_message_at: minutesBefore(i),
    })),
  });
}

/** Serves each list's answer from `answers` (read again at every request, so a test can change it). */
export async function serveAnswers(page: Page, answers: Partial<Record<string, string | Buffer>>): Promise<void> {
  for (const path of Object.keys(answers)) {
    await page.route(`**${path}?*`, (route: Route) => fulfil(route, answers[path]));
    await page.route(`**${path}`, (route: Route) => fulfil(route, answers[path]));
  }
}

function fulfil(route: Route, body: string | Buffer | undefined): Promise<void> {
  return body === undefined ? route.continue() : route.fulfill({ status: 200, contentType: "application/json", body });
}
