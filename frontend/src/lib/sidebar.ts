// What the sidebar's sync row and sample button say, from the stores they read.
import type { Messages } from './i18n';
import type { SyncStatus } from './types';

export interface SyncRow {
  text: string;
  tooltip: string;
  danger: boolean;
  running: boolean;
}

export function syncRow(
  status: SyncStatus | null,
  t: Messages,
  when: (ms: number) => string,
  errorText: (code: string) => string,
): SyncRow | null {
  if (!status?.syncs) return null;
  const s = t.sync.indicator;
  const running = !!status.running;
  const offline = status.error === 'sync.unreachable' && !running;
  const failed = !!status.error && !running && !offline;
  let text: string;
  if (status.images) text = s.images(status.images[0], status.images[1]);
  else if (running) text = s.syncing;
  else if (offline) text = s.offline;
  else if (failed) text = s.failed;
  else text = s.synced;
  let tooltip: string;
  if (offline) tooltip = s.offlineHint;
  else if (failed) tooltip = errorText(status.error as string);
  else tooltip = status.last ? s.lastSync(when(status.last)) : '';
  return { text, tooltip, danger: failed, running };
}

export interface SampleButton {
  shown: boolean;
  disabled: boolean;
  tooltip: string;
}

export function sampleButton(input: {
  setting: boolean;
  open: boolean;
  available: boolean;
  busy: boolean;
  matching: boolean;
  hashing: boolean;
  t: Messages;
}): SampleButton {
  const { setting, open, available, busy, matching, hashing, t } = input;
  let blocked: string | null = null;
  if (!open) {
    if (matching) blocked = t.libraryLocation.blockedMatching;
    else if (hashing) blocked = t.libraryLocation.blockedHash;
  }
  return { shown: (setting && available) || open, disabled: busy || blocked !== null, tooltip: blocked ?? t.sample.buttonHint };
}
