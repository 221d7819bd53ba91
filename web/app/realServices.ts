import { setAuthToken, setUnauthorizedHandler, silentRelogin } from "../foundation/coreClient";
import * as bridge from "../foundation/desktopBridge";
import { invokeCommand } from "../foundation/hostObject";
import * as account from "../requests/account";
import { fetchActiveCall, hangUpCall, startCall } from "../requests/calls";
import {
  acceptFriendRequest,
  fetchFriends,
  removeFriendship,
  searchUsers,
  sendFriendRequest,
} from "../requests/contacts";
import { listDocuments, listShareTargets } from "../requests/documents";
import { enrollNode, sendHeartbeat } from "../requests/enrolment";
import { fetchDocspaceTree } from "../requests/folders";
import { createGroup, listGroupMessages, listGroups } from "../requests/groups";
import { listMeshMessages, listMeshPeers } from "../requests/mesh";
import { cryptoVault } from "../crypto";
import { fetchMyPendingQuorum, sendQuorumVote } from "../quorum/realQuorum";
import type { PollFetchers } from "./pollPlan";
import { appQueryClient } from "./queryClient";
import type { AppServices } from "./services";

/** The page's own modules behind the shell. */
export const realServices: AppServices = {
  loadSession: bridge.loadSession,
  saveSession: bridge.saveSession,
  clearSession: bridge.clearSession,
  clearCredentials: bridge.clearCredentials,
  loadNodeRecord: bridge.loadNodeRecord,
  saveNodeRecord: bridge.saveNodeRecord,
  clearNodeRecord: bridge.clearNodeRecord,
  clearPqcKeys: bridge.clearPqcKeys,
  getVaultPinStatus: bridge.getVaultPinStatus,
  setVaultPin: bridge.setVaultPin,
  verifyVaultPin: bridge.verifyVaultPin,
  authenticateBiometric: bridge.authenticateBiometric,
  signQuorumVote: sendQuorumVote,
  setAuthToken,
  setUnauthorizedHandler,
  silentRelogin,
  fetchMe: account.fetchMe,
  login: account.login,
  registerAccount: account.registerAccount,
  checkNickname: account.checkNickname,
  requestEnrollToken: account.requestEnrollToken,
  changePassword: account.changePassword,
  deleteAccount: account.deleteAccount,
  enrollNode,
  sendHeartbeat,
  listShareTargets,
  hangUpCall,
  searchUsers,
  sendFriendRequest,
  acceptFriendRequest,
  removeFriendship,
  startCall,
  createGroup,
  cancelVoiceRecording: () => invokeCommand("voice_record_cancel"),
  cancelExports: () => invokeCommand("exports_cancel"),
  generateDeviceIdentity: () => cryptoVault.generateDeviceIdentity(),
  clearMemoryCache: () => cryptoVault.clearMemoryCache(),
  clearQueries: () => appQueryClient.clear(),
  releasePreview: (preview) => cryptoVault.releasePreview(preview),
  alert: (text) => window.alert(text),
  confirm: (text) => window.confirm(text),
};

export const realPollFetchers: PollFetchers = {
  listDocuments,
  fetchDocspaceTree,
  listMeshPeers,
  fetchFriends,
  listMeshMessages,
  listGroups,
  listGroupMessages,
  fetchActiveCall,
  fetchPendingQuorum: fetchMyPendingQuorum,
};
