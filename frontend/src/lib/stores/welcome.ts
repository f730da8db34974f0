// The welcome of a first run: six steps over the main layout, each one skippable, resumed after the
// page reloads itself from the library step. Actions run one at a time; a failure stays on its step.
import { get, writable, type Readable } from 'svelte/store';
import { api } from '../api';
import { regionOfTag } from '../dataLanguages';
import { browserLanguages, preferredLanguage, t } from '../i18n';
import { linkCountry, linksForSites, offeredLinkSites, suggestedLinkSites } from '../linkSites';
import { router } from '../router';
import { openDialog } from '../transport';
import type { AppSettings, ExtensionInfo, ImportConfig, LibraryStatus, ThemeName, UiLanguage } from '../types';
import { extensionStore, takeExtensionList } from './extensions';
import { importConfigStore } from './libraryConfig';
import { sampleStore } from './sample';
import { settingsStore } from './settings';

export const welcomeSteps = ['start', 'library', 'data', 'links', 'updates', 'begin'] as const;
export type WelcomeStep = (typeof welcomeSteps)[number];
export const lastWelcomeStep = welcomeSteps.length - 1;
export const welcomeStepKey = 'rvh-welcome-step';
export const libraryFolderName = 'Reelhaven';

const linksStep = welcomeSteps.indexOf('links');

export interface WelcomeState {
  open: boolean;
  step: number;
  busy: boolean;
  // The failure of the last action, shown under the step; null when there is none.
  failure: { reason: unknown } | null;
  status: LibraryStatus | null;
  country: string | null;
  dataLanguage: string | null;
  linkCountry: string | null;
  chosenSites: string[];
  offeredSites: string[];
  // Only the boxes the user changed; the others show the extension's own state.
  extensionChoices: Record<string, boolean>;
  updateChoice: boolean;
}

export const closedWelcome = (): WelcomeState => ({
  open: false,
  step: 0,
  busy: false,
  failure: null,
  status: null,
  country: null,
  dataLanguage: null,
  linkCountry: null,
  chosenSites: [],
  offeredSites: [],
  extensionChoices: {},
  updateChoice: true,
});

export interface StepStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// Read once and removed in any case: only an integer step of the welcome counts.
export function takeStoredStep(storage: StepStorage | undefined): number | null {
  let raw: string | null = null;
  try {
    raw = storage?.getItem(welcomeStepKey) ?? null;
  } catch {
    raw = null;
  }
  try {
    storage?.removeItem(welcomeStepKey);
  } catch {
    // A storage that cannot be written keeps nothing for the next load either.
  }
  if (raw === null || raw.trim() === '') return null;
  const step = Number(raw);
  return Number.isInteger(step) && step >= 0 && step <= lastWelcomeStep ? step : null;
}

export type BeginChoice = 'sample' | 'import' | 'empty';
export type FolderPurpose = 'open' | 'create';

export interface WelcomeDeps {
  welcomeNeeded(): Promise<boolean>;
  finishWelcome(): Promise<unknown>;
  libraryStatus(): Promise<LibraryStatus>;
  systemCountry(): Promise<string | null>;
  openLibrary(path: string): Promise<unknown>;
  createLibrary(parent: string, name: string): Promise<unknown>;
  setExtensionEnabled(id: string, enabled: boolean): Promise<ExtensionInfo[]>;
  openWebLink(url: string): Promise<unknown>;
  settings(): AppSettings;
  setUiLanguage(language: UiLanguage): Promise<unknown>;
  setTheme(theme: ThemeName): Promise<unknown>;
  setCheckUpdates(check: boolean): Promise<unknown>;
  loadImportConfig(): Promise<void>;
  importConfig(): ImportConfig;
  setImportConfig(config: ImportConfig): Promise<void>;
  extensions(): ExtensionInfo[];
  chooseFolder(purpose: FolderPurpose): Promise<string | null>;
  browserLanguages(): string[];
  storage(): StepStorage | undefined;
  reload(): void;
  openSample(): Promise<void>;
  openImportSettings(): Promise<void>;
}

export interface WelcomeStore extends Readable<WelcomeState> {
  current(): WelcomeState;
  load(): Promise<void>;
  show(): void;
  next(): Promise<void>;
  skip(): Promise<void>;
  back(): void;
  reloadAt(step: number): void;
  finish(): Promise<void>;
  begin(choice: BeginChoice): Promise<void>;
  useLibrary(purpose: FolderPurpose): Promise<void>;
  setLanguage(language: UiLanguage): Promise<void>;
  setTheme(theme: ThemeName): Promise<void>;
  openLink(url: string): Promise<void>;
  chooseDataLanguage(tag: string): void;
  toggleSite(code: string, on: boolean): void;
  toggleExtension(id: string, on: boolean): void;
  chooseUpdates(check: boolean): void;
}

export function createWelcomeStore(deps: WelcomeDeps): WelcomeStore {
  const state = writable<WelcomeState>(closedWelcome());
  const patch = (p: Partial<WelcomeState>) => state.update((s) => ({ ...s, ...p }));

  // One action at a time; its failure shows on the step, which stays as it was.
  async function action(work: () => Promise<void>): Promise<void> {
    if (get(state).busy) return;
    patch({ busy: true, failure: null });
    try {
      await work();
    } catch (reason) {
      patch({ failure: { reason } });
    } finally {
      patch({ busy: false });
    }
  }

  function computeLinks(): void {
    const config = deps.importConfig();
    const country = linkCountry(get(state).country, regionOfTag(config.language));
    const chosenSites = suggestedLinkSites(Array.isArray(config.links) ? config.links : [], country);
    patch({ linkCountry: country, chosenSites, offeredSites: offeredLinkSites(chosenSites, country) });
  }

  // In this order; a failure of the status or the configuration shows, and stops what follows it.
  async function loadContext(): Promise<void> {
    try {
      patch({ status: await deps.libraryStatus() });
      const country = await deps.systemCountry().catch(() => null);
      patch({ country: typeof country === 'string' && /^[A-Z]{2}$/.test(country) ? country : null });
      await deps.loadImportConfig();
      patch({ dataLanguage: deps.importConfig().language ?? null });
      if (get(state).step === linksStep) computeLinks();
    } catch (reason) {
      if (get(state).open) patch({ failure: { reason } });
    }
  }

  function open(step: number): void {
    state.set({
      ...closedWelcome(),
      open: true,
      step,
      updateChoice: deps.settings().checkUpdates ?? true,
    });
    void loadContext();
  }

  async function save(step: number): Promise<void> {
    const s = get(state);
    const config = deps.importConfig();
    switch (welcomeSteps[step]) {
      case 'data':
        if (s.dataLanguage && s.dataLanguage !== config.language) {
          await deps.setImportConfig({ ...config, language: s.dataLanguage });
        }
        return;
      case 'links': {
        await deps.setImportConfig({ ...config, links: linksForSites(s.offeredSites, s.chosenSites) });
        for (const extension of deps.extensions()) {
          const chosen = s.extensionChoices[extension.id];
          if (chosen === undefined || chosen === (extension.enabled === true)) continue;
          await deps.setExtensionEnabled(extension.id, chosen);
        }
        return;
      }
      case 'updates':
        if (s.updateChoice !== (deps.settings().checkUpdates ?? true)) await deps.setCheckUpdates(s.updateChoice);
        return;
      default:
        return;
    }
  }

  function forward(saving: boolean): Promise<void> {
    return action(async () => {
      const { step } = get(state);
      if (step >= lastWelcomeStep) return;
      if (saving) await save(step);
      patch({ step: step + 1 });
      if (step + 1 === linksStep) computeLinks();
    });
  }

  async function closeAfterFinish(): Promise<void> {
    await deps.finishWelcome();
    state.set(closedWelcome());
  }

  function reloadAt(step: number): void {
    try {
      deps.storage()?.setItem(welcomeStepKey, String(step));
    } catch {
      // Without the stored step the welcome simply does not come back after the reload.
    }
    deps.reload();
  }

  return {
    subscribe: state.subscribe,
    current: () => get(state),
    async load() {
      const stored = takeStoredStep(deps.storage());
      if (stored !== null) {
        open(stored);
        return;
      }
      if (!(await deps.welcomeNeeded())) return;
      const language = preferredLanguage(deps.browserLanguages());
      if (language !== deps.settings().uiLanguage) await deps.setUiLanguage(language);
      open(0);
    },
    show: () => open(0),
    next: () => forward(true),
    skip: () => forward(false),
    back() {
      const s = get(state);
      if (s.busy || s.step === 0) return;
      patch({ step: s.step - 1, failure: null });
    },
    reloadAt,
    // Closed only once the core has ended the first run, so a failed write stays on screen.
    finish: () => action(closeAfterFinish),
    begin: (choice) =>
      action(async () => {
        await closeAfterFinish();
        if (choice === 'sample') await deps.openSample();
        else if (choice === 'import') await deps.openImportSettings();
      }),
    useLibrary: (purpose) =>
      action(async () => {
        const folder = await deps.chooseFolder(purpose);
        if (!folder) return;
        if (purpose === 'open') await deps.openLibrary(folder);
        else await deps.createLibrary(folder, libraryFolderName);
        reloadAt(get(state).step + 1);
      }),
    setLanguage: (language) => action(async () => void (await deps.setUiLanguage(language))),
    setTheme: (theme) => action(async () => void (await deps.setTheme(theme))),
    openLink: (url) => action(async () => void (await deps.openWebLink(url))),
    chooseDataLanguage: (tag) => patch({ dataLanguage: tag }),
    toggleSite(code, on) {
      state.update((s) => {
        const without = s.chosenSites.filter((c) => c !== code);
        return { ...s, chosenSites: on ? [...without, code] : without };
      });
    },
    toggleExtension: (id, on) => state.update((s) => ({ ...s, extensionChoices: { ...s.extensionChoices, [id]: on } })),
    chooseUpdates: (check) => patch({ updateChoice: check }),
  };
}

function sessionStore(): StepStorage | undefined {
  try {
    return typeof sessionStorage === 'undefined' ? undefined : sessionStorage;
  } catch {
    return undefined;
  }
}

export const welcomeStore = createWelcomeStore({
  welcomeNeeded: () => api.welcomeNeeded(),
  finishWelcome: () => api.finishWelcome(),
  libraryStatus: () => api.libraryStatus(),
  systemCountry: async () => (await api.systemCountry()) as string | null,
  openLibrary: (path) => api.openLibrary({ path }),
  createLibrary: (parent, name) => api.createLibrary({ parent, name }),
  async setExtensionEnabled(id, enabled) {
    const list = (await api.setExtensionEnabled({ id, enabled })) as ExtensionInfo[];
    takeExtensionList(list);
    return list;
  },
  openWebLink: (url) => api.openWebLink({ url }),
  settings: () => settingsStore.current(),
  setUiLanguage: (language) => settingsStore.setUiLanguage(language),
  setTheme: (theme) => settingsStore.setTheme(theme),
  setCheckUpdates: (check) => settingsStore.setCheckUpdates(check),
  loadImportConfig: () => importConfigStore.load(),
  importConfig: () => get(importConfigStore),
  setImportConfig: (config) => importConfigStore.set(config),
  extensions: () => get(extensionStore).list,
  async chooseFolder(purpose) {
    const texts = get(t).welcome.library;
    const title = purpose === 'open' ? texts.chooseOpen : texts.chooseParent;
    const chosen = await openDialog({ title, directory: true, multiple: false });
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  },
  browserLanguages,
  storage: sessionStore,
  reload: () => location.reload(),
  openSample: () => sampleStore.open(),
  openImportSettings: () => router().go({ name: 'settings', section: 'import' }),
});
