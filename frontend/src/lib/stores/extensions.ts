// Installed extensions, their data status, running preparations and failures.
import { get, writable } from 'svelte/store';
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

// The records of the extension commands, every member present (absent values are null).
export interface ChoiceOption {
  value: string;
  label: string;
}
export interface SettingView {
  key: string;
  kind: 'folder' | 'secret' | 'choice';
  label: string;
  hint: string;
  link: string | null;
  value: string | null;
  isSet: boolean;
  optional: boolean;
  options: ChoiceOption[];
}
export interface SourcePart {
  name: string;
  searchHint: string;
  attribution: string;
  attributionLink: string | null;
  [member: string]: unknown;
}
export interface ExtensionRecord {
  id: string;
  name: string;
  version: string;
  description: string;
  notice: string;
  hosts: string[];
  builtIn: boolean;
  problem: string | null;
  settings: SettingView[];
  storage: boolean;
  prepares: boolean;
  source: SourcePart | null;
  logo: string | null;
  enabled?: boolean;
  preparing?: boolean;
}
export interface Preparation {
  ready: boolean;
  items: number | null;
  preparedAt: number | null;
}
export interface ExtensionInspect {
  info: ExtensionRecord;
  replaces: string | null;
}

export const asRecord = (e: ExtensionInfo): ExtensionRecord => e as unknown as ExtensionRecord;

// A bar's value: none (indeterminate) until the total is known, never past 100.
export function preparationPercent(p: ExtensionProgress): number | null {
  return p.total > 0 ? Math.min(100, (p.done / p.total) * 100) : null;
}

// Preparing needs the extension on and every folder chosen.
export function canPrepare(e: ExtensionRecord): boolean {
  return e.enabled !== false && e.settings.every((s) => s.kind !== 'folder' || (s.value ?? '') !== '');
}

// The first dropped path that is a package, whatever the case of its extension.
export function firstPackage(paths: readonly string[]): string | null {
  return paths.find((p) => p.toLowerCase().endsWith('.rvhx')) ?? null;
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
  async setEnabled(id: string, enabled: boolean): Promise<void> {
    takeExtensionList((await api.setExtensionEnabled({ id, enabled })) as ExtensionInfo[]);
  },
  inspect: async (path: string) => (await api.extensionInspect({ path })) as ExtensionInspect,
  async install(path: string, id: string): Promise<void> {
    takeExtensionList((await api.extensionInstall({ path })) as ExtensionInfo[]);
    state.update((s) => ({ ...s, failures: without(s.failures, id) }));
    await refreshStatus(id);
  },
  async uninstall(id: string): Promise<void> {
    takeExtensionList((await api.extensionUninstall({ id })) as ExtensionInfo[]);
    state.update((s) => ({ ...s, statuses: without(s.statuses, id), failures: without(s.failures, id) }));
  },
  async setSetting(id: string, key: string, value: string | null): Promise<void> {
    takeExtensionList((await api.setExtensionSetting({ id, key, value })) as ExtensionInfo[]);
  },
  async setSecret(id: string, key: string, value: string): Promise<void> {
    takeExtensionList((await api.extensionSecretSet({ id, key, value })) as ExtensionInfo[]);
  },
  async removeSecret(id: string, key: string): Promise<void> {
    takeExtensionList((await api.extensionSecretRemove({ id, key })) as ExtensionInfo[]);
  },
  async prepare(id: string): Promise<void> {
    state.update((s) => onPrepareClicked(s, id));
    try {
      await api.extensionPrepare({ id });
    } catch (e) {
      state.update((s) => onPrepareFailed(s, id, errorMessage(e)));
    }
  },
};

function without<T>(map: Record<string, T>, id: string): Record<string, T> {
  const { [id]: _gone, ...rest } = map;
  return rest;
}

// The row shows "Starting…" at once; a failure of the command itself ends it with its text.
export function onPrepareClicked(s: ExtensionState, id: string): ExtensionState {
  return { ...s, failures: without(s.failures, id), progress: { ...s.progress, [id]: { id, done: 0, total: 0, step: '' } } };
}
export function onPrepareFailed(s: ExtensionState, id: string, text: string): ExtensionState {
  return { ...s, progress: without(s.progress, id), failures: { ...s.failures, [id]: text } };
}

async function refreshStatus(id: string): Promise<void> {
  const e = get(state).list.find((x) => x.id === id);
  if (!e?.storage) return;
  try {
    const status = await api.extensionStatus({ id });
    state.update((s) => ({ ...s, statuses: { ...s.statuses, [id]: status } }));
  } catch {
    state.update((s) => ({ ...s, statuses: without(s.statuses, id) }));
  }
}

// A command that changed an extension answers the whole new list.
export function takeExtensionList(list: ExtensionInfo[]): void {
  state.update((s) => withList(s, list));
}
