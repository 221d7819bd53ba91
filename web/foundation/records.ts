// Records the client keeps in the secure store, and the PIN command replies.

export interface UserProfile {
  id?: string;
  email?: string;
  firstName?: string;
  lastName?: string;
  fullName?: string;
  nickname?: string;
  role?: string;
}

export interface SessionRecord {
  accessToken: string;
  user: UserProfile;
}

export interface StoredCredentials {
  email: string;
  password: string;
}

export interface NodeRecord {
  id: string;
  name: string;
  trustStatus: "verified" | "pending";
  enrolledAt: string;
  lastHeartbeatAt: string;
  coreUrl: string;
  ownerEmail: string;
  ownerId: string;
}

export interface PinStatusResponse {
  has_pin: boolean;
  biometric_available: boolean;
  failed_attempts: number;
}

export interface PinVerifyResponse {
  valid: boolean;
  remaining_attempts: number;
  wiped: boolean;
}
