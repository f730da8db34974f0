// Uncaught script errors and unhandled rejections go to the native log; a failed report is dropped.
import { api } from './api';

function send(message: string, source: string): void {
  try {
    api.logFrontendError({ message, source }).catch(() => {});
  } catch {
    // Reporting never raises a second error.
  }
}

export function reasonText(reason: unknown): string {
  if (reason instanceof Error) return reason.stack ?? `${reason.name}: ${reason.message}`;
  if (typeof reason === 'string') return reason;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

// A failure the page caught and carried on from, sent to the native log all the same.
export function reportError(reason: unknown, source: string): void {
  send(reasonText(reason), source);
}

export function installErrorReports(target: Window = window): void {
  target.addEventListener('error', (e: ErrorEvent) => {
    send(e.message, `${e.filename}:${e.lineno}`);
  });
  target.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    send(reasonText(e.reason), 'unhandledrejection');
  });
}
