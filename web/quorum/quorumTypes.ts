/** One pending request as the core service lists it; only the members the client reads are named. */
export interface QuorumRequest {
  request_id: string;
  node_id: string;
  node_name?: string;
  policy_name?: string;
  policy_description?: string;
  action_summary?: string;
  action_sha256?: string;
  approvals_count?: number;
  required_approvals?: number;
  total_approvers?: number;
  require_biometric?: boolean;
  remaining_secs?: number;
  context_metadata?: { caller_ip?: string; hostname?: string } | null;
  canonical_approve_transcript?: string;
  canonical_reject_transcript?: string;
}

export type QuorumDecision = "approve" | "reject";

/** The answer to a vote; only the members the client reads are named. */
export interface QuorumVoteResult {
  request_status?: string;
  approvals_count?: number;
  required_approvals?: number;
}
