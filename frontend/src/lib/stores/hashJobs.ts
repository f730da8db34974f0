// Running fingerprint jobs and their outcomes, kept up to date by the two fingerprint events.
import { writable } from 'svelte/store';
import { api } from '../api';
import type { HashJob } from '../types';

export interface HashFinished {
  job: HashJob & { fileId: string };
  result?: { check?: string; [member: string]: unknown };
  [member: string]: unknown;
}

export interface HashJobsState {
  running: HashJob[];
  outcomes: Record<string, HashFinished>;
  // Raised when a finished job added a checksum; views reload on it.
  recorded: number;
}

export const emptyHashJobs = (): HashJobsState => ({ running: [], outcomes: {}, recorded: 0 });

export function onHashProgress(state: HashJobsState, job: HashJob): HashJobsState {
  const known = state.running.some((j) => j.id === job.id);
  const running = known ? state.running.map((j) => (j.id === job.id ? job : j)) : [...state.running, job];
  return { ...state, running };
}

export function onHashFinished(state: HashJobsState, finished: HashFinished): HashJobsState {
  return {
    running: state.running.filter((j) => j.id !== finished.job.id),
    outcomes: { ...state.outcomes, [finished.job.fileId]: finished },
    recorded: state.recorded + (finished.result?.check === 'added' ? 1 : 0),
  };
}

const state = writable<HashJobsState>(emptyHashJobs());

export const hashJobStore = {
  subscribe: state.subscribe,
  async load(): Promise<void> {
    const running = await api.hashJobs();
    state.update((s) => ({ ...s, running }));
  },
  progress: (job: HashJob) => state.update((s) => onHashProgress(s, job)),
  finished: (payload: HashFinished) => state.update((s) => onHashFinished(s, payload)),
  async start(args: Parameters<typeof api.startHash>[0]): Promise<HashJob> {
    const job = await api.startHash(args);
    state.update((s) => onHashProgress(s, job));
    return job;
  },
  cancel: (id: string) => api.cancelHash({ id }),
};

// Percentage of a job: 0 while the total is unknown, never past 100.
export function jobPercent(job: HashJob): number {
  const total = job.total ?? 0;
  if (total <= 0) return 0;
  return Math.min(100, ((job.done ?? 0) / total) * 100);
}
