// The window's matching job over the real commands.
import { derived } from 'svelte/store';
import { api } from '../api';
import { errorMessage } from '../errors';
import { router } from '../router';
import { referenceStore } from '../stores/reference';
import { MatchJob, type JobCalls } from './matchJob';

const calls: JobCalls = {
  details: (id) => api.workDetails({ id }) as unknown as ReturnType<JobCalls['details']>,
  search: async (args) => {
    const answer = await api.sourceSearch(args);
    return Array.isArray(answer) ? (answer as Awaited<ReturnType<JobCalls['search']>>) : [];
  },
  merge: (args) => api.sourceMerge(args as never) as unknown as ReturnType<JobCalls['merge']>,
  save: (args) => api.saveWork(args as never) as unknown as ReturnType<JobCalls['save']>,
  saveChildren: (args) => api.saveSeriesChildren(args as never),
  importImage: (args) => api.sourceImportImage(args),
  async changed() {
    await referenceStore.load().catch(() => undefined);
    router().libraryChanged();
  },
  errorText: errorMessage,
};

export const matchJob = new MatchJob(calls);

/** True while a run is under way: the library actions that would pull the works away refuse meanwhile. */
export const matchingRuns = derived(matchJob, (s) => s.running);
