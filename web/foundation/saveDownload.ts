// Once the save dialog has answered, the download holds what it reads: the in-memory file may go.
// The dialog takes the window's focus and gives it back when the user saves or cancels; where no
// dialog comes (a browser, a preset destination) the grace period ends the wait.
const saveGraceMs = 30_000;

/**
 * Starts the web view's download of an in-memory file under the given name; resolves once the
 * user has saved or cancelled it, when the file is no longer needed.
 */
export function saveDownload(url: string, name: string): Promise<void> {
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  return new Promise((resolve) => {
    const done = () => {
      window.removeEventListener("focus", done);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, saveGraceMs);
    window.addEventListener("focus", done);
  });
}
