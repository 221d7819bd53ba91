/** The largest file the client sends or receives, in bytes: 200 MiB; a file of exactly this size is accepted. */
export const perFileLimitBytes = 200 * 1024 * 1024;
