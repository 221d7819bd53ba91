// Unanswered key-proof challenges, in memory only: one per node (a new one
// replaces the old), kept in the order they expire, since all live equally
// long, so dropping the expired ones never walks the others.
export interface Challenge {
  id: string;
  nodeId: string;
  message: string;
  kvPublicKey: string;
  kemPublicKey: string;
  expiresAt: number;
}

export class ChallengeBook {
  private readonly byId = new Map<string, Challenge>();
  private readonly idByNode = new Map<string, string>();

  get(id: string): Challenge | undefined {
    return this.byId.get(id);
  }

  has(id: string): boolean {
    return this.byId.has(id);
  }

  get size(): number {
    return this.byId.size;
  }

  issue(challenge: Challenge): void {
    const earlier = this.idByNode.get(challenge.nodeId);
    if (earlier) this.byId.delete(earlier);
    this.byId.set(challenge.id, challenge);
    this.idByNode.set(challenge.nodeId, challenge.id);
  }

  delete(challenge: Challenge): void {
    this.byId.delete(challenge.id);
    if (this.idByNode.get(challenge.nodeId) === challenge.id) this.idByNode.delete(challenge.nodeId);
  }

  dropExpired(now: number): void {
    for (const challenge of this.byId.values()) {
      if (challenge.expiresAt > now) return;
      this.delete(challenge);
    }
  }

  forgetNodes(gone: Set<string>): void {
    for (const nodeId of gone) {
      const id = this.idByNode.get(nodeId);
      const challenge = id ? this.byId.get(id) : undefined;
      if (challenge) this.delete(challenge);
    }
  }
}
