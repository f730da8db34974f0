// The open library's own configuration: poster flags and import settings.
import { writable } from 'svelte/store';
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
};
