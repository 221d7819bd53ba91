import { perFileLimitBytes } from "../shared/fileLimit";

/** True when any file of the batch is over the limit; then none of them is sent. */
export function batchTooLarge(files: readonly { size: number }[]): boolean {
  return files.some((file) => file.size > perFileLimitBytes);
}
