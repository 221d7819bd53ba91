import { useEffect } from "react";
import { ShieldCheck } from "lucide-react";
import { listenHostEvent } from "./hostEvents";

export function App() {
  // The host asks the page to lock when the window is minimised.
  useEffect(() => listenHostEvent("kv://lock-vault", () => undefined), []);

  return (
    <main className="flex h-full items-center justify-center bg-kv-page">
      <section className="flex flex-col items-center gap-4 rounded-2xl border border-sky-500/20 bg-kv-panel p-10">
        <ShieldCheck className="h-12 w-12 text-emerald-400" aria-hidden="true" />
        <h1 className="text-lg font-semibold tracking-[0.18em] text-slate-100 uppercase">Kestravale</h1>
        <p className="text-xs text-slate-400">Quantum-Safe Endpoint</p>
      </section>
    </main>
  );
}
