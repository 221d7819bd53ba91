export const perFileLimitBytes = 200 * 1024 * 1024;
export const perFileLimitLabel = "200 MB";

/** True when any file of the batch is over the limit; then none of them is sent. */
export function batchTooLarge(files: readonly { size: number }[]): boolean {
  return files.some((file) => file.size > perFileLimitBytes);
}

export function limitAlertText(kestraSendLimitAlert: string): string {
  return kestraSendLimitAlert.replace("2 MB", perFileLimitLabel);
}
