// Running fingerprint jobs and their outcomes, kept up to date by the two fingerprint events.
import { writable } from 'svelte/store';
import { api } from '../api';
import type { HashJob } from '../types';

export interface HashResult {
  algorithm: string;
  value: string;
  check: 'added' | 'verified' | 'mismatch' | string;
  stored?: string | null;
}

export interface HashFinished {
  job: HashJob & { fileId: string; editionId?: string };
  result?: HashResult | null;
  error?: string | null;
  [member: string]: unknown;
}

export interface HashJobsState {
  running: HashJob[];
  outcomes: Record<string, HashFinished>;
  // Raised when a fingerprint was written to the catalogue (added, or recorded over another); views reload on it.
  recorded: number;
  // Jobs whose end has been heard: a late progress event or answer must not bring them back.
  ended: Set<string>;
}

export const emptyHashJobs = (): HashJobsState => ({ running: [], outcomes: {}, recorded: 0, ended: new Set() });

export function onHashProgress(state: HashJobsState, job: HashJob): HashJobsState {
  if (state.ended.has(job.id)) return state;
  const known = state.running.some((j) => j.id === job.id);
  const running = known ? state.running.map((j) => (j.id === job.id ? job : j)) : [...state.running, job];
  return { ...state, running };
}

export function onHashFinished(state: HashJobsState, finished: HashFinished): HashJobsState {
  return {
    running: state.running.filter((j) => j.id !== finished.job.id),
    outcomes: { ...state.outcomes, [finished.job.fileId]: finished },
    recorded: state.recorded + (finished.result?.check === 'added' ? 1 : 0),
    ended: new Set(state.ended).add(finished.job.id),
  };
}

export function forgetOutcome(state: HashJobsState, fileId: string): HashJobsState {
  if (!(fileId in state.outcomes)) return state;
  const outcomes = { ...state.outcomes };
  delete outcomes[fileId];
  return { ...state, outcomes };
}

// The answer of start_hash: added unless the job is known already or its file has an outcome again.
export function onHashStarted(state: HashJobsState, job: HashJob): HashJobsState {
  if (job.fileId && job.fileId in state.outcomes) return state;
  return onHashProgress(state, job);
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
  of: (s: HashJobsState, fileId: string) => s.running.find((j) => j.fileId === fileId),
  outcome: (s: HashJobsState, fileId: string): HashFinished | undefined => s.outcomes[fileId],
  forget: (fileId: string) => state.update((s) => forgetOutcome(s, fileId)),
  async start(args: Parameters<typeof api.startHash>[0]): Promise<HashJob> {
    state.update((s) => forgetOutcome(s, args.fileId));
    const job = await api.startHash(args);
    state.update((s) => onHashStarted(s, job));
    return job;
  },
  cancel: (id: string) => api.cancelHash({ id }),
  // Records the computed value of a mismatch over the stored one.
  async replace(outcome: HashFinished): Promise<void> {
    const result = outcome.result;
    if (!result || !outcome.job.editionId) return;
    await api.replaceFileHash({
      editionId: outcome.job.editionId,
      fileId: outcome.job.fileId,
      hash: { algorithm: result.algorithm, value: result.value },
    });
    state.update((s) => ({ ...forgetOutcome(s, outcome.job.fileId), recorded: s.recorded + 1 }));
  },
};

// Percentage of a job: 0 while the total is unknown, never past 100.
export function jobPercent(job: HashJob): number {
  const total = job.total ?? 0;
  if (total <= 0) return 0;
  return Math.min(100, ((job.done ?? 0) / total) * 100);
}
