import type { ReactNode } from "react";
import { cx } from "../shared/ui";

/** An icon button on a row or card; its press does not reach the row. */
export function RowButton(props: { label: string; icon: ReactNode; onPress: () => void; tone?: string }) {
  return (
    <button
      type="button"
      data-tip={props.label}
      aria-label={props.label}
      onClick={(event) => {
        event.stopPropagation();
        props.onPress();
      }}
      className={cx("rounded-lg p-2 text-slate-500 transition hover:bg-slate-800 hover:text-slate-100", props.tone)}
    >
      {props.icon}
    </button>
  );
}
