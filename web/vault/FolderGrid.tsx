import { type ReactNode, useMemo, useSyncExternalStore } from "react";
import type { DocspaceFolder } from "../requests/folders";
import { WindowedList } from "../shared/WindowedList";

/** The width from which the cards stand two to a row (the style sheet's medium screens). */
const twoColumns = "(min-width: 48rem)";
const cardRowHeight = 66;
const cardGap = 12;

function subscribeWidth(changed: () => void): () => void {
  const query = window.matchMedia?.(twoColumns);
  query?.addEventListener("change", changed);
  return () => query?.removeEventListener("change", changed);
}

const columnsNow = () => (window.matchMedia?.(twoColumns).matches ? 2 : 1);

/** The cards in rows of as many as stand side by side. */
export function cardRows<T>(items: readonly T[], columns: number): T[][] {
  const rows: T[][] = [];
  for (let at = 0; at < items.length; at += columns) rows.push(items.slice(at, at + columns));
  return rows;
}

const rowKey = (row: readonly DocspaceFolder[]) => row.map((folder) => folder.id).join("\n");

/** The folder cards, windowed by rows of the grid. */
export function FolderGrid(props: { folders: readonly DocspaceFolder[]; card: (folder: DocspaceFolder) => ReactNode }) {
  const columns = useSyncExternalStore(subscribeWidth, columnsNow, () => 1);
  const rows = useMemo(() => cardRows(props.folders, columns), [props.folders, columns]);
  return (
    <WindowedList
      className="mb-4"
      items={rows}
      keyOf={rowKey}
      estimate={cardRowHeight}
      gap={cardGap}
      testId="vault-folders"
      render={(row) => (
        <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
          {row.map((folder) => (
            <div key={folder.id} className="min-w-0">
              {props.card(folder)}
            </div>
          ))}
        </div>
      )}
    />
  );
}
