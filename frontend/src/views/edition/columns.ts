// The columns of the discs, tracks and files tabs that depend on the edition and the page's work.
import type { FieldDescriptor } from '../../lib/editor/fields';
import { workOptions, worksSummary, type Works } from '../../lib/edition/editor';
import { versionsField, type FieldContext } from '../../lib/edition/fields';
import { discLabel } from '../../lib/edition/makeup';
import type { TitleOf } from '../../lib/edition/panel';
import type { Disc, Edition, PanelWork } from '../../lib/edition/types';
import type { Messages } from '../../lib/i18n';
import type { EditionMedia, SeasonEpisodes } from '../../lib/media/types';

/** "Contains" (shared edition) or "Episodes" (series page), when either holds. */
export function worksColumn(
  edition: Pick<Edition, 'items'>,
  page: PanelWork,
  children: readonly PanelWork[],
  works: Works,
  titleOf: TitleOf,
  shared: boolean,
  m: Messages,
): FieldDescriptor | null {
  if (page.kind !== 'series' && !shared) return null;
  const e = m.editionEditor;
  return {
    key: 'workIds',
    label: shared ? e.contains : e.episodes,
    editor: { kind: 'works', options: workOptions(edition, page, children, works, titleOf) },
    wide: true,
    format: (r) => worksSummary(Array.isArray(r.workIds) ? (r.workIds as string[]) : [], works, titleOf) || null,
  };
}

/** The versions of a disc, for a movie with more than one cut. */
export function versionsColumn(page: PanelWork, ctx: FieldContext): FieldDescriptor | null {
  return page.kind !== 'series' && page.cuts.length > 1 ? versionsField(ctx, page.cuts) : null;
}

export function discColumn(discs: readonly Disc[], m: Messages): FieldDescriptor {
  return {
    key: 'discId',
    label: m.editionEditor.disc,
    editor: { kind: 'select', optional: true, options: discs.map((d) => ({ value: d.id, label: discLabel(discs, d.id, m) })) },
    format: (r) => discLabel(discs, typeof r.discId === 'string' ? r.discId : null, m),
  };
}

/** The seasons of a series page with their episodes, for the media panel's file names. */
export function seasonEpisodes(children: readonly PanelWork[]): SeasonEpisodes[] {
  return children
    .filter((c) => c.kind === 'season')
    .map((s) => ({
      id: s.id,
      number: s.number,
      episodes: children.filter((c) => c.kind === 'episode' && c.parentId === s.id).map((ep) => ({ id: ep.id, number: ep.number })),
    }));
}

/** The part of the edited record the media panel fills. */
export function mediaOf(edition: Edition): EditionMedia {
  const { medium, nature, form, discs, files, videoTracks, audioTracks, subtitleTracks } = edition;
  return { medium, nature, form, discs, files, videoTracks, audioTracks, subtitleTracks } as unknown as EditionMedia;
}

export function takeMedia(edition: Edition, media: EditionMedia): void {
  edition.medium = media.medium ?? '';
  edition.nature = media.nature ?? edition.nature;
  edition.form = media.form;
  edition.discs = media.discs;
  edition.files = media.files;
  edition.videoTracks = media.videoTracks as unknown as Edition['videoTracks'];
  edition.audioTracks = media.audioTracks;
  edition.subtitleTracks = media.subtitleTracks;
}
