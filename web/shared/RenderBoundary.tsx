// A screen that fails to render shows an error in its own place, never a blank window: the
// sidebar, the lock triggers and the lock gate live outside it and keep working.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { RefreshCw, TriangleAlert } from "lucide-react";
import { Button } from "./ui";

/** The fixed text of a failure that has no message of its own to show. */
export const renderFailureText = "Error";

/** Writes why a screen failed, for whoever reads the web view's console. */
export function logRenderFailure(error: unknown, componentStack?: string | null): void {
  console.error("A screen failed to render:", error, componentStack ?? "");
}

interface RenderBoundaryProps {
  children: ReactNode;
  /** What stands in the failed screen's place; `retry` renders it again. */
  fallback: (retry: () => void) => ReactNode;
  /** Runs once the failure is caught, after it was logged. */
  onFailure?: () => void;
}

// React catches render failures only in a class component.
export class RenderBoundary extends Component<RenderBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    logRenderFailure(error, info.componentStack);
    this.props.onFailure?.();
  }

  private readonly retry = () => this.setState({ failed: false });

  render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}

/** The failed screen's place: the error text and one button that tries again. */
export function RenderFailure({ actionLabel, onAction }: { actionLabel: string; onAction: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center" role="alert">
      <TriangleAlert className="h-10 w-10 text-red-400" aria-hidden="true" />
      <p className="text-base font-semibold text-red-300" data-testid="render-failure">
        {renderFailureText}
      </p>
      <Button tone="secondary" onClick={onAction} data-testid="render-failure-retry">
        <RefreshCw className="h-4 w-4" aria-hidden="true" />
        {actionLabel}
      </Button>
    </div>
  );
}
