// Installed extensions, their data status, running preparations and failures.
import { writable } from 'svelte/store';
import { api } from '../api';
import { codeFailure, errorMessage } from '../errors';
import type { ExtensionInfo, ExtensionProgress } from '../types';

export interface ExtensionState {
  list: ExtensionInfo[];
  statuses: Record<string, unknown>;
  progress: Record<string, ExtensionProgress>;
  failures: Record<string, string>;
}

export interface ExtensionFinished {
  id: string;
  status?: unknown;
  error?: string | null;
  message?: string | null;
}

export const emptyExtensions = (): ExtensionState => ({ list: [], statuses: {}, progress: {}, failures: {} });

// An extension that reports it prepares, with no progress yet, gets an empty progress entry.
export function withList(state: ExtensionState, list: ExtensionInfo[]): ExtensionState {
  const progress = { ...state.progress };
  for (const e of list) if (e.preparing && !progress[e.id]) progress[e.id] = { id: e.id, done: 0, total: 0, step: '' };
  return { ...state, list, progress };
}

export function onExtensionFinished(
  state: ExtensionState,
  finished: ExtensionFinished,
  message: (failure: unknown) => string = errorMessage,
): ExtensionState {
  const { [finished.id]: _gone, ...progress } = state.progress;
  const next = { ...state, progress };
  if (finished.status !== undefined && finished.status !== null) {
    next.statuses = { ...state.statuses, [finished.id]: finished.status };
  } else if (finished.error && finished.error !== 'cancelled') {
    const text = finished.message?.trim() ? finished.message : message(codeFailure(finished.error));
    next.failures = { ...state.failures, [finished.id]: text };
  }
  return next;
}

const state = writable<ExtensionState>(emptyExtensions());

export const extensionStore = {
  subscribe: state.subscribe,
  async load(): Promise<void> {
    const list = await api.extensionsList();
    state.update((s) => withList(s, list));
    // One at a time: each status asks the extension's own storage.
    for (const e of list) {
      if (!e.storage) continue;
      try {
        const status = await api.extensionStatus({ id: e.id });
        state.update((s) => ({ ...s, statuses: { ...s.statuses, [e.id]: status } }));
      } catch {
        state.update((s) => {
          const { [e.id]: _gone, ...statuses } = s.statuses;
          return { ...s, statuses };
        });
      }
    }
  },
  progress: (p: ExtensionProgress) => state.update((s) => ({ ...s, progress: { ...s.progress, [p.id]: p } })),
  finished(payload: ExtensionFinished): void {
    state.update((s) => onExtensionFinished(s, payload));
    api
      .extensionsList()
      .then((list) => state.update((s) => withList(s, list)))
      .catch(() => {});
  },
  cancel: (id: string) => api.extensionCancel({ id }),
};

// A command that changed an extension answers the whole new list.
export function takeExtensionList(list: ExtensionInfo[]): void {
  state.update((s) => withList(s, list));
}
