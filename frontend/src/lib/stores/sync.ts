// The sync status of the open library, replaced by every sync answer and "sync-status" event.
import { derived, get, writable } from 'svelte/store';
import { api } from '../api';
import { codeFailure, errorMessage } from '../errors';
import { i18n } from '../i18n';
import type { SyncStatus } from '../types';

const status = writable<SyncStatus | null>(null);
// Counts the statuses pushed by the core; an answer that was asked for before the latest push is
// older than it (a quick cycle can end before its own "Sync now" is answered) and is dropped.
let pushed = 0;

function take(s: SyncStatus | null, seen: number): void {
  if (pushed === seen) status.set(s);
}

async function answered(ask: () => Promise<SyncStatus | null>): Promise<void> {
  const seen = pushed;
  take(await ask(), seen);
}

export function isOffline(s: SyncStatus | null): boolean {
  return !!s && s.error === 'sync.unreachable' && !s.running;
}

export const syncStore = {
  subscribe: status.subscribe,
  offline: derived(status, isOffline),
  errorText: derived([status, i18n.t], ([s]) => (s?.error ? errorMessage(codeFailure(s.error)) : null)),
  async load(): Promise<void> {
    await answered(() => api.syncStatus());
  },
  replace: (s: SyncStatus | null) => {
    pushed++;
    status.set(s);
  },
  async syncNow(): Promise<void> {
    await answered(() => api.syncNow());
  },
  // For replies that come back through other hands (the Sync section's actions): `mark` before
  // asking, then `answer` with the reply, which the same rule drops when a push came meanwhile.
  // Every sync command that changes something pushes a status of its own after the change.
  mark: (): number => pushed,
  answer: (s: SyncStatus | null, seen: number) => take(s, seen),
  // A view that opens before the start sequence answered asks once itself.
  async ensure(): Promise<SyncStatus | null> {
    if (get(status) === null) await answered(() => api.syncStatus());
    return get(status);
  },
};

// Raised by each "sync-images" event; images that loaded without pixels retry when it changes.
export const imagesArrived = writable(0);

export function retryAddress(address: string, arrived: number): string {
  if (arrived === 0) return address;
  return `${address.replace(/\?retry=\d*$/, '')}?retry=${arrived}`;
}
