import { cryptoVault } from "../crypto";
import { invokeCommand } from "../foundation/hostObject";
import { startCall, startGroupCall } from "../requests/calls";
import * as groups from "../requests/groups";
import * as mesh from "../requests/mesh";
import type { MessagingServices } from "./messagingServices";

/** The page's own modules behind the chat screens. */
export const realMessagingServices: MessagingServices = {
  listMeshMessages: mesh.listMeshMessages,
  listGroupMessages: groups.listGroupMessages,
  sendMeshText: mesh.sendMeshText,
  editMeshText: mesh.editMeshText,
  deleteMeshMessage: mesh.deleteMeshMessage,
  sendMeshFile: mesh.sendMeshFile,
  sendMeshVoice: mesh.sendMeshVoice,
  openMeshFile: mesh.openMeshFile,
  sendGroupText: groups.sendGroupText,
  editGroupText: groups.editGroupText,
  deleteGroupMessage: groups.deleteGroupMessage,
  sendGroupFile: groups.sendGroupFile,
  sendGroupVoice: groups.sendGroupVoice,
  openGroupFile: groups.openGroupFile,
  deleteOrLeaveGroup: groups.deleteOrLeaveGroup,
  startCall,
  startGroupCall,
  decryptMeshMessage: (message, node, signers) => cryptoVault.decryptMeshMessage(message, node, signers),
  decryptGroupMeshMessage: (message, node, signers) => cryptoVault.decryptGroupMeshMessage(message, node, signers),
  previewOfOpenedFile: (file, name, mimeType) => cryptoVault.previewOfOpenedFile(file, name, mimeType),
  releasePreview: (preview) => cryptoVault.releasePreview(preview),
  openKestraSendAttachment: (base64File, name, mimeType) =>
    cryptoVault.openKestraSendAttachment(base64File, name, mimeType),
  notify: (title, body) => void invokeCommand("send_native_notification", { title, body }).catch(() => undefined),
  alert: (text) => window.alert(text),
};
