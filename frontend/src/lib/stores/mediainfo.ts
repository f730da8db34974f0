// Whether the MediaInfo tool is there, and which one.
import { writable } from 'svelte/store';
import { api } from '../api';
import type { MediainfoStatus } from '../types';

const status = writable<MediainfoStatus>({ available: false, version: null, path: null, source: null, customInvalid: false });

export const mediainfoStore = {
  subscribe: status.subscribe,
  async load(): Promise<void> {
    status.set(await api.mediainfoStatus());
  },
  async setPath(path: string | null): Promise<void> {
    status.set(await api.setMediainfoPath({ path }));
  },
};
