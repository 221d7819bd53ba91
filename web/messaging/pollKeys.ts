/** The keys of the polls that screens fetch again after their own changes. */
export const pollKeys = {
  meshPeers: (node: string) => ["mesh-peers", node],
  meshMessages: (node: string, peer: string | null) => ["mesh-messages", node, peer],
  meshGroups: (node: string) => ["mesh-groups", node],
  groupMessages: (node: string, group: string | null) => ["mesh-group-messages", node, group],
  activeCall: (node: string) => ["mesh-active-call", node],
} as const;
