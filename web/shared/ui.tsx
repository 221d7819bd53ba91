import {
  type ButtonHTMLAttributes,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  useLayoutEffect,
  useRef,
} from "react";
import { ChevronDown, LoaderCircle, X } from "lucide-react";
import { useEscapeToClose } from "./escapeClose";
import { type LanguageCode, LanguageOptions } from "./texts";

/** Joins class names, leaving out the empty ones. */
export function cx(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle className={cx("animate-spin", className ?? "h-4 w-4")} aria-hidden="true" />;
}

/** The full-window spinner of the start-up and of the PIN-status check. */
export function PageSpinner() {
  return (
    <div className="flex h-full items-center justify-center bg-kv-page" role="status" aria-busy="true">
      <Spinner className="h-10 w-10 text-sky-400" />
    </div>
  );
}

const noticeTones = {
  error: "border-red-500/30 bg-red-500/10 text-red-300",
  success: "border-emerald-500/30 bg-emerald-500/10 text-emerald-300",
  warning: "border-amber-400/30 bg-amber-400/10 text-amber-300",
  info: "border-sky-500/25 bg-sky-500/10 text-sky-200",
} as const;

/** A coloured box for an error or a notice; empty text shows nothing. */
export function Notice({ tone, text, testId }: { tone: keyof typeof noticeTones; text: string; testId?: string }) {
  if (!text) return null;
  return (
    <div
      className={cx("rounded-xl border px-3.5 py-2.5 text-sm leading-relaxed break-words", noticeTones[tone])}
      role={tone === "error" ? "alert" : "status"}
      data-testid={testId}
    >
      {text}
    </div>
  );
}

/**
 * The page-wide card surface of the full-window screens. No backdrop blur: over the plain page background it shows
 * nothing, yet it would keep a composited layer and its filter in the web process.
 */
export function Card({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <section
      className={cx("rounded-2xl border border-sky-500/15 bg-kv-panel/95 shadow-2xl shadow-black/40", className)}
    >
      {children}
    </section>
  );
}

/** A centred column over the page background with a faint accent glow, for the screens before the main layout. */
export function FullWindow({ children }: { children: ReactNode }) {
  return (
    <main className="relative flex h-full items-center justify-center overflow-y-auto bg-kv-page px-4 py-8">
      <div
        className="pointer-events-none absolute inset-0 bg-[radial-gradient(ellipse_at_top,rgba(14,165,233,0.12),transparent_60%)]"
        aria-hidden="true"
      />
      <div className="relative w-full max-w-md">{children}</div>
    </main>
  );
}

export const inputClass =
  "w-full rounded-xl border border-slate-700/70 bg-kv-panel-3 px-3.5 py-2.5 text-sm text-slate-100 outline-none transition placeholder:text-slate-500 focus:border-sky-500/70 focus:ring-2 focus:ring-sky-500/20 disabled:opacity-60";

export function TextInput({ icon, className, ...props }: InputHTMLAttributes<HTMLInputElement> & { icon?: ReactNode }) {
  if (!icon) return <input {...props} className={cx(inputClass, className)} />;
  return (
    <div className="relative">
      <span className="pointer-events-none absolute inset-y-0 left-3 flex items-center text-slate-500">{icon}</span>
      <input {...props} className={cx(inputClass, "pl-9", className)} />
    </div>
  );
}

export type SecretInputProps = Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "defaultValue" | "onChange" | "type"
> & {
  value: string;
  onValue: (value: string) => void;
  /** What the field keeps of what was typed. */
  keep?: (typed: string) => string;
};

/**
 * A field whose text never reaches the page's markup. React copies a controlled field's text into its value
 * attribute; this field is left uncontrolled instead, and the state's text is written to the element's value property
 * only (a wipe that empties the state empties the field).
 */
export function UnmarkedInput({
  value,
  onValue,
  keep,
  className,
  type = "text",
  ...props
}: SecretInputProps & { type?: "text" | "password" }) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (field.current && field.current.value !== value) field.current.value = value;
  }, [value]);
  return (
    <input
      {...props}
      ref={field}
      type={type}
      className={cx(inputClass, className)}
      onChange={(event) => {
        const typed = event.target.value;
        const kept = keep ? keep(typed) : typed;
        if (kept !== typed) event.target.value = kept;
        onValue(kept);
      }}
    />
  );
}

/** A masked field for passwords and PINs, kept out of the markup. */
export function SecretInput(props: SecretInputProps) {
  return <UnmarkedInput {...props} type="password" />;
}

const buttonTones = {
  primary:
    "bg-gradient-to-r from-violet-500 to-sky-500 text-white shadow-lg shadow-sky-900/30 hover:from-violet-400 hover:to-sky-400",
  secondary: "border border-slate-700/80 bg-slate-800/50 text-slate-200 hover:border-sky-500/40 hover:bg-slate-800",
  danger: "bg-red-500/90 text-white hover:bg-red-500",
  ghost: "text-slate-400 hover:bg-slate-800/60 hover:text-slate-100",
} as const;

export function Button({
  tone = "primary",
  className,
  children,
  ...props
}: ButtonHTMLAttributes<HTMLButtonElement> & { tone?: keyof typeof buttonTones }) {
  return (
    <button
      type="button"
      {...props}
      className={cx(
        "inline-flex items-center justify-center gap-2 rounded-xl px-4 py-2.5 text-sm font-semibold transition disabled:cursor-not-allowed disabled:opacity-50",
        buttonTones[tone],
        className,
      )}
    >
      {children}
    </button>
  );
}

/** A small square button with only an icon; the label is its tooltip and accessible name. */
export function IconButton({ label, icon, onClick }: { label: string; icon: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      data-tip={label}
      aria-label={label}
      onClick={onClick}
      className="rounded-lg p-2 text-slate-400 transition hover:bg-slate-800 hover:text-slate-100"
    >
      {icon}
    </button>
  );
}

/**
 * A drop-down drawn by the page: the web view's native control follows the light desktop theme and would show pale
 * text on white here.
 */
export function Select({ className, children, ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <span className="relative inline-flex">
      <select
        {...props}
        className={cx(
          "cursor-pointer appearance-none rounded-lg border border-slate-700/70 bg-kv-panel-3 py-1.5 pr-7 pl-2.5 text-xs text-slate-200 outline-none focus:border-sky-500/70",
          className,
        )}
      >
        {children}
      </select>
      <ChevronDown
        className="pointer-events-none absolute top-1/2 right-2 h-3.5 w-3.5 -translate-y-1/2 text-slate-400"
        aria-hidden="true"
      />
    </span>
  );
}

/** Flag, a blank and the label of each language; the value is the code. */
export function LanguagePicker({
  value,
  onChange,
  label,
}: {
  value: LanguageCode;
  onChange: (code: LanguageCode) => void;
  label: string;
}) {
  return (
    <Select
      aria-label={label}
      value={value}
      onChange={(event) => onChange(event.target.value as LanguageCode)}
      data-testid="language-picker"
    >
      {LanguageOptions.map((option) => (
        <option key={option.code} value={option.code}>
          {option.flag} {option.label}
        </option>
      ))}
    </Select>
  );
}

/** A dialog over the main layout: the dimmed backdrop and a header with icon, title, a second line and a close button. */
export function DialogFrame({
  titleId,
  icon,
  title,
  sub,
  closeLabel,
  onClose,
  testId,
  children,
}: {
  titleId: string;
  icon: ReactNode;
  title: string;
  sub?: ReactNode;
  closeLabel: string;
  onClose: () => void;
  testId?: string;
  children: ReactNode;
}) {
  useEscapeToClose(onClose);
  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/70 p-4 backdrop-blur-sm"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      data-testid={testId}
    >
      <div className="flex max-h-[90vh] w-full max-w-2xl flex-col overflow-hidden rounded-2xl border border-sky-500/20 bg-kv-panel shadow-2xl shadow-black/60">
        <header className="flex items-center gap-3 border-b border-slate-800/80 px-5 py-4">
          {icon}
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-base font-semibold text-slate-50">
              {title}
            </h2>
            {sub}
          </div>
          <IconButton label={closeLabel} icon={<X className="h-4 w-4" aria-hidden="true" />} onClick={onClose} />
        </header>
        {children}
      </div>
    </div>
  );
}
