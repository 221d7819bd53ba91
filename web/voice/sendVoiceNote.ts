import { generations, type Ticket } from "../foundation/generations";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { VoiceNote } from "../requests/messagePayloads";
import { detailOrOwnErrorText } from "../shared/errorText";

export const voiceNoteLimitBytes = 2 * 1024 * 1024;
const sendFailureText = "Errore invio/modifica messaggio PQC.";

type PeerTarget = Pick<MeshPeer, "node_id" | "kem_public_key">;
type GroupTarget = Pick<MeshGroup, "id" | "members">;

/** What sending a voice note reads and calls; the shell wires the root store and the request functions. */
export interface VoiceNoteSendDependencies {
  current(): {
    localNodeId: string | null;
    selectedPeer: PeerTarget | null;
    selectedGroup: GroupTarget | null;
    sendingMessage: boolean;
  };
  setSending(sending: boolean): void;
  sendMeshVoice(ticket: Ticket, node: string, peer: PeerTarget, voice: VoiceNote): Promise<unknown>;
  sendGroupVoice(ticket: Ticket, group: GroupTarget, node: string, voice: VoiceNote): Promise<unknown>;
  refreshPeerChat(peer: PeerTarget): Promise<unknown>;
  refreshGroupChat(group: GroupTarget): Promise<unknown>;
  /** Brings the end of the message list into view 80 ms later. */
  scrollToEnd(): void;
  alert(text: string): void;
  sizeLimitText(): string;
}

/**
 * Sends a recorded voice note, end to end encrypted, to the open chat; one send runs at a time. `ticket`: the work
 * the send is a step of, the recording that stopped.
 */
export function createSendVoiceNote(deps: VoiceNoteSendDependencies) {
  return async function sendVoiceNote(voice: VoiceNote, ticket: Ticket = generations.ticket()): Promise<void> {
    const { localNodeId, selectedPeer, selectedGroup, sendingMessage } = deps.current();
    if (!ticket.current) {
      voice.audioBytes.fill(0);
      return;
    }
    if (!localNodeId || (!selectedPeer && !selectedGroup) || sendingMessage) return;
    if (voice.audioBytes.length > voiceNoteLimitBytes) {
      voice.audioBytes.fill(0);
      deps.alert(deps.sizeLimitText());
      return;
    }
    deps.setSending(true);
    try {
      if (selectedGroup) {
        await ticket.keep(deps.sendGroupVoice(ticket, selectedGroup, localNodeId, voice));
        await ticket.keep(deps.refreshGroupChat(selectedGroup));
      } else if (selectedPeer) {
        await ticket.keep(deps.sendMeshVoice(ticket, localNodeId, selectedPeer, voice));
        await ticket.keep(deps.refreshPeerChat(selectedPeer));
      }
      deps.scrollToEnd();
    } catch (error) {
      if (ticket.current) deps.alert(detailOrOwnErrorText(error, sendFailureText));
    } finally {
      if (ticket.current) deps.setSending(false);
    }
  };
}
