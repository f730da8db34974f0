// The sample library: whether it is open, a running sample command with its progress, a newer release.
import { get, writable } from 'svelte/store';
import { api } from '../api';
import { isCommandError } from '../errors';
import { listen } from '../transport';
import type { Progress, SampleRelease } from '../types';

export interface SampleState {
  open: boolean;
  /** False when this build has no sample to offer: its entries are left out. */
  available: boolean;
  busy: boolean;
  progress: Progress | null;
  error: unknown;
  newer: SampleRelease | null;
}

export const emptySample = (): SampleState => ({ open: false, available: false, busy: false, progress: null, error: null, newer: null });

const state = writable<SampleState>(emptySample());

// Opening another library reloads the page, which starts everything again.
let reload: () => void = () => location.reload();

export function setSampleReload(fn: () => void): void {
  reload = fn;
}

async function run(command: () => Promise<unknown>): Promise<void> {
  if (get(state).busy) return;
  state.update((s) => ({ ...s, busy: true, progress: null, error: null }));
  const stop = await listen<Progress>('sample-progress', (e) => state.update((s) => ({ ...s, progress: e.payload })));
  try {
    await command();
    reload();
  } catch (failure) {
    // A stopped download is no failure.
    const cancelled = isCommandError(failure) && failure.code === 'cancelled';
    state.update((s) => ({ ...s, error: cancelled ? null : failure }));
  } finally {
    stop();
    state.update((s) => ({ ...s, busy: false }));
  }
}

export const sampleStore = {
  subscribe: state.subscribe,
  async load(): Promise<void> {
    const status = await api.sampleStatus();
    state.update((s) => ({ ...s, open: !!status.open, available: status.available !== false }));
    if (status.open) {
      api
        .sampleNewer()
        .then((newer) => state.update((s) => ({ ...s, newer })))
        .catch((e) => console.warn('sample versions unavailable', e));
    }
  },
  open: () => run(() => api.openSample()),
  leave: () => run(() => api.leaveSample()),
  reset: () => run(() => api.resetSample()),
  update: () => run(() => api.updateSample()),
  cancelDownload: () => api.cancelSampleDownload(),
  dismissError: () => state.update((s) => ({ ...s, error: null })),
};
