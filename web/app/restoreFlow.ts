// The start-up restore: the stored session and node come back, the profile is refreshed and the node's owner checked.
import { generations, isSuperseded, type Ticket } from "../foundation/generations";
import type { NodeRecord, SessionRecord } from "../foundation/records";
import type { RootStore } from "./rootState";
import type { ServerUser, ShellServices } from "./services";

function blankToNull(value: string | undefined | null): string | undefined {
  return value === undefined || value === null || value === "" ? undefined : value;
}

const normalisedEmail = (value: string) => value.trim().toLowerCase();

/** The stored session with the fresh profile laid over it; the token stays. */
export function mergeProfile(stored: SessionRecord, reply: ServerUser): SessionRecord {
  const user = stored.user ?? {};
  return {
    accessToken: stored.accessToken,
    user: {
      ...user,
      id: blankToNull(reply.id) ?? user.id,
      email: blankToNull(reply.email) ?? user.email,
      firstName: reply.first_name,
      lastName: reply.last_name,
      fullName: blankToNull(reply.full_name) ?? user.fullName,
      nickname: reply.nickname,
      role: blankToNull(reply.role) ?? user.role,
    },
  };
}

/** `resetDeviceIdentity` forgets a node that belongs to another account. */
export function createRestoreFlow(store: RootStore, services: ShellServices, resetDeviceIdentity: () => Promise<void>) {
  const ignore = () => undefined;

  async function reconcileDeviceOwner(
    node: NodeRecord | null,
    email: string,
    userId: string,
    ticket: Ticket = generations.ticket(),
  ): Promise<NodeRecord | null> {
    if (!node?.id || !email) return node;
    const wanted = normalisedEmail(email);
    if (node.ownerEmail && normalisedEmail(node.ownerEmail) !== wanted) {
      await resetDeviceIdentity();
      return null;
    }
    // Each await through the ticket: once a lock or a session end came, nothing is stored or set and no node is kept.
    try {
      const target = (await ticket.keep(services.listShareTargets(ticket))).find((entry) => entry.node_id === node.id);
      if (target) {
        if (target.owner_email && normalisedEmail(target.owner_email) !== wanted) {
          await resetDeviceIdentity();
          return null;
        }
        if (!node.ownerEmail || node.ownerId !== userId) {
          const updated = { ...node, ownerEmail: email, ownerId: userId };
          await ticket.keep(services.saveNodeRecord(updated));
          store.update({ localNode: updated });
          return updated;
        }
        return node;
      }
      if (node.trustStatus === "verified") {
        await resetDeviceIdentity();
        return null;
      }
    } catch (error) {
      return isSuperseded(error) ? null : node;
    }
    return node;
  }

  /** The start-up restore; it never fails, a failing step only ends it early. */
  async function restore(): Promise<void> {
    try {
      await services.generateDeviceIdentity();
      const [session, node] = await Promise.all([services.loadSession(), services.loadNodeRecord()]);
      let email = session?.user?.email ?? "";
      let userId = session?.user?.id ?? "";
      if (session?.accessToken) {
        const ticket = generations.ticket();
        services.setAuthToken(session.accessToken);
        store.update({ currentSession: session });
        services.silentRelogin().catch(ignore);
        try {
          const reply = await ticket.keep(services.fetchMe(ticket));
          email = blankToNull(reply.email) ?? email;
          userId = blankToNull(reply.id) ?? userId;
          const merged = mergeProfile(session, reply);
          store.update({ currentSession: merged });
          await services.saveSession(merged).catch(ignore);
        } catch (error) {
          // The stored session stays as it was; after a lock or a session end meanwhile the node is taken unchecked.
          if (isSuperseded(error)) email = "";
        }
      }
      if (node) {
        if (email) {
          const kept = await reconcileDeviceOwner(node, email, userId);
          if (kept) store.update({ localNode: kept });
        } else {
          store.update({ localNode: node });
        }
      }
    } catch (error) {
      // What was not set yet keeps its initial value; a restore a session end overtook stops here as quietly.
      if (isSuperseded(error)) return;
    } finally {
      store.update({ booting: false });
    }
  }

  return { reconcileDeviceOwner, restore };
}
