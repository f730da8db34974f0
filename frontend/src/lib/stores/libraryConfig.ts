// The open library's own configuration: poster flags and import settings.
import { get, writable } from 'svelte/store';
import { api } from '../api';
import type { ImportConfig, LibraryConfig, PosterFlags } from '../types';

export const defaultPosterFlags = (): PosterFlags => ({ series: true, editionCount: true, watched: true, lent: true });

export const defaultImportConfig = (): ImportConfig => ({
  language: null,
  titleLanguages: [],
  castLimit: 10,
  profiles: [],
  links: [],
  completeLinks: true,
});

const posterFlags = writable<PosterFlags>(defaultPosterFlags());
const importConfig = writable<ImportConfig>(defaultImportConfig());

export const posterFlagsStore = {
  subscribe: posterFlags.subscribe,
  take(config: LibraryConfig): void {
    posterFlags.set({ ...defaultPosterFlags(), ...config.posterFlags });
  },
  async set(flags: PosterFlags): Promise<void> {
    posterFlagsStore.take(await api.setPosterFlags({ flags }));
  },
  current: () => get(posterFlags),
  async load(): Promise<void> {
    posterFlagsStore.take(await api.getLibraryConfig());
  },
  // Shown at once; a refused save keeps what was shown and the failure reaches the caller.
  async save(flags: PosterFlags): Promise<void> {
    posterFlags.set({ ...flags });
    posterFlagsStore.take(await api.setPosterFlags({ flags }));
  },
};

export const importConfigStore = {
  subscribe: importConfig.subscribe,
  take(config: LibraryConfig): void {
    importConfig.set({ ...defaultImportConfig(), ...config.import });
  },
  async load(): Promise<void> {
    importConfigStore.take(await api.getLibraryConfig());
  },
  async set(config: ImportConfig): Promise<void> {
    importConfigStore.take(await api.setImportConfig({ import: config }));
  },
  current: () => get(importConfig),
  // The store changes only with the core's answer; a refused save leaves it as it was.
  save: (config: ImportConfig) => importConfigStore.set(config),
};
