// The image lightening job: progress while it runs, then its report or its failure.
import { get, writable } from 'svelte/store';
import { api } from '../api';
import { listen } from '../transport';
import type { LightenReport, Progress } from '../types';

export interface LightenProgress extends Progress {
  bytesBefore?: number;
  bytesAfter?: number;
}

export interface LightenState {
  running: boolean;
  progress: LightenProgress | null;
  report: LightenReport | null;
  error: unknown;
}

const state = writable<LightenState>({ running: false, progress: null, report: null, error: null });

export const lightenJob = {
  subscribe: state.subscribe,
  async run(): Promise<void> {
    if (get(state).running) return;
    state.set({ running: true, progress: null, report: null, error: null });
    const stop = await listen<LightenProgress>('lighten-progress', (e) =>
      state.update((s) => ({ ...s, progress: e.payload })),
    );
    try {
      const report = (await api.lightenImages()) as LightenReport;
      state.update((s) => ({ ...s, report }));
    } catch (error) {
      state.update((s) => ({ ...s, error }));
    } finally {
      stop();
      state.update((s) => ({ ...s, running: false }));
    }
  },
  cancel: () => api.cancelLightenImages(),
  close: () => state.update((s) => ({ ...s, report: null, error: null })),
};
