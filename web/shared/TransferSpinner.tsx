import type { LanguageCode } from "./texts";
import { Spinner } from "./ui";

/** A whole percentage written as the language writes it ("42%", "42 %"). */
export function percentLabel(percent: number, language: LanguageCode): string {
  return new Intl.NumberFormat(language, { style: "percent", maximumFractionDigits: 0 }).format(percent / 100);
}

/** The spinner of a running transfer, with how far it has come once that is known. */
export function TransferSpinner(props: { percent: number | null; language: LanguageCode; className?: string }) {
  return (
    <span className="inline-flex items-center gap-1.5">
      <Spinner className={props.className ?? "h-4 w-4"} />
      {props.percent !== null && (
        <span className="text-xs tabular-nums" data-testid="transfer-percent">
          {percentLabel(props.percent, props.language)}
        </span>
      )}
    </span>
  );
}
