// The track layout of every edition panel: chosen once, kept until the page reloads.
export type TrackLayout = 'compact' | 'detailed';

export const trackLayout: { value: TrackLayout } = $state({ value: 'compact' });
