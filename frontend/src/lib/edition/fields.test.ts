import { describe, expect, it } from 'vitest';
import { shownFields, type FieldDescriptor, type FieldRecord } from '../editor/fields';
import { tables } from '../i18n';
import type { UiLanguage } from '../types';
import {
  audioFields,
  displayEntries,
  fileFields,
  formChoices,
  generalFields,
  purchaseFields,
  subtitleFields,
  versionsField,
  videoFields,
  type FieldContext,
} from './fields';

function context(locale: UiLanguage = 'en'): FieldContext {
  return {
    m: tables[locale],
    locale,
    languages: [
      { code: 'en', nameEn: 'English', nameFr: 'Anglais' },
      { code: 'fr', nameEn: 'French', nameFr: 'Français' },
    ],
    variants: [{ code: 'fr-CA', labelEn: 'Canadian', labelFr: 'Québécois' }],
    cuts: [
      { id: 'c1', name: 'Theatrical' },
      { id: 'c2', name: 'Director’s cut' },
    ],
  };
}

const texts = (fields: FieldDescriptor[], record: object, locale: UiLanguage = 'en') =>
  Object.fromEntries(displayEntries(fields, record, locale).map((e) => [e.key, e.text]));

const track = (r: FieldRecord): FieldRecord => ({
  hdr10: false,
  hdr10Plus: false,
  dolbyVision: false,
  hlg: false,
  is3d: false,
  ...r,
});

describe('purchase and storage', () => {
  const stored = {
    purchaseDate: '2024-03',
    purchasePriceCents: 2499,
    currency: 'EUR',
    store: 'Fnac',
    packaging: 'steelbook',
    slipcover: true,
    copyNumber: '0412/3000',
    condition: 'mint',
    location: 'Shelf 3',
  };

  it('shows the physical fields of a physical edition, and none of them once digital, the record unchanged', () => {
    const physical = { ...stored, nature: 'physical' };
    expect(texts(purchaseFields(context()), physical)).toEqual({
      purchaseDate: 'March 2024',
      purchasePriceCents: '€24.99',
      store: 'Fnac',
      packaging: 'Steelbook',
      slipcover: 'Included',
      copyNumber: '0412/3000',
      condition: 'Mint',
      location: 'Shelf 3',
    });
    const digital = { ...physical, nature: 'digital' };
    const copy = structuredClone(digital);
    expect(texts(purchaseFields(context()), digital)).toEqual({
      purchaseDate: 'March 2024',
      purchasePriceCents: '€24.99',
      store: 'Fnac',
    });
    expect(shownFields(purchaseFields(context()), digital).map((f) => f.key)).toEqual([
      'purchaseDate',
      'purchasePriceCents',
      'store',
    ]);
    expect(digital).toEqual(copy);
  });

  it('shows words the choices do not know as stored', () => {
    const odd = { nature: 'physical', packaging: 'jewel_case', condition: 'scratched', slipcover: false };
    expect(texts(purchaseFields(context()), odd)).toEqual({ packaging: 'jewel_case', condition: 'scratched' });
  });
});

describe('general fields', () => {
  const base = { label: 'Collector', medium: 'Blu-ray', nature: 'physical', form: null, ownership: 'owned', onShelf: true };

  it.each([
    { name: 'owned, on the shelf', change: {}, want: {} },
    { name: 'lent with a name and date', change: { ownership: 'lent', lentTo: 'Sam', lentOn: '2025-02-03' }, want: { ownership: 'Lent', lentTo: 'Sam', lentOn: 'February 3, 2025' } },
    { name: 'back from a loan, the old loan kept', change: { ownership: 'sold', lentTo: 'Sam', lentOn: '2025-02-03' }, want: { ownership: 'Sold' } },
    { name: 'hidden from the edition view', change: { onShelf: false }, want: { onShelf: 'Hidden' } },
    { name: 'an original shows no form', change: { form: 'original' }, want: {} },
    { name: 'a burned copy', change: { form: 'burned_copy' }, want: { form: 'Burned copy' } },
    { name: 'a form outside its nature stays', change: { form: 'remux' }, want: { form: 'Remux' } },
    { name: 'an unknown form word stays', change: { form: 'vhs_rip' }, want: { form: 'vhs_rip' } },
    { name: 'an encode outside the select', change: { nature: 'digital', form: 'encode' }, want: { nature: 'Digital', form: 'Encode' } },
    { name: 'Europe and a date', change: { country: 'EU', releaseDate: '2019' }, want: { country: 'Europe', releaseDate: '2019' } },
  ])('$name', ({ change, want }) => {
    expect(texts(generalFields(context()), { ...base, ...change })).toEqual({
      label: 'Collector',
      medium: 'Blu-ray',
      nature: 'Physical',
      ...want,
    });
  });

  it('offers the forms of the nature, "Encode (Rip)" in the select, and keeps a stored form outside them', () => {
    const m = tables.en;
    expect(formChoices('digital', null, m).map((o) => o.label)).toEqual([
      'ISO',
      'Disc folder (BDMV, VIDEO_TS)',
      'Remux',
      'Encode (Rip)',
    ]);
    expect(formChoices('physical', null, m).map((o) => o.value)).toEqual(['original', 'burned_copy']);
    expect(formChoices('digital', 'original', m).map((o) => o.value)).toEqual(['iso', 'disc_folder', 'remux', 'encode', 'original']);
    const field = generalFields(context(), { nature: 'digital', form: null }).find((f) => f.key === 'form');
    expect(field?.editor).toMatchObject({ kind: 'select', optional: true });
    const labels = field?.editor?.kind === 'select' ? field.editor.options.map((o) => o.label) : [];
    expect(labels).not.toContain('Original');
    expect(labels).toContain('Encode (Rip)');
  });
});

describe('video tracks', () => {
  it.each([
    { name: 'both dimensions', track: { width: 1920, height: 1080 }, key: 'width', want: '1920 × 1080' },
    { name: 'width alone', track: { width: 1920 }, key: 'width', want: undefined },
    { name: 'height alone', track: { height: 1080 }, key: 'height', want: undefined },
    { name: 'Dolby Vision before HDR10', track: { hdr10: true, dolbyVision: true }, key: 'dynamicRange', want: 'Dolby Vision · HDR10' },
    { name: 'all four flags', track: { hdr10: true, dolbyVision: true, hlg: true, hdr10Plus: true }, key: 'dynamicRange', want: 'Dolby Vision · HDR10+ · HDR10 · HLG' },
    { name: 'no flag', track: {}, key: 'dynamicRange', want: 'SDR' },
    { name: 'numeric rate', track: { frameRate: '23.976' }, key: 'frameRate', want: '23.976 fps' },
    { name: 'rate as typed', track: { frameRate: '24p' }, key: 'frameRate', want: '24p fps' },
    { name: 'long rate keeps its digits', track: { frameRate: '29.97002997' }, key: 'frameRate', want: '29.97002997 fps' },
    { name: 'bit depth', track: { bitDepth: 10 }, key: 'bitDepth', want: '10-bit' },
    { name: 'bitrate', track: { bitrateKbps: 48000 }, key: 'bitrateKbps', want: '48,000 kb/s' },
    { name: '3D with its format', track: { is3d: true, format3d: 'MVC' }, key: 'is3d', want: '3D MVC' },
    { name: '3D alone', track: { is3d: true }, key: 'is3d', want: '3D' },
    { name: 'a 3D format without the flag', track: { format3d: 'MVC' }, key: 'is3d', want: undefined },
    { name: 'a profile without the flag still shows', track: { dvProfile: '8.1' }, key: 'dvProfile', want: '8.1' },
  ])('$name', ({ track: t, key, want }) => {
    expect(texts(videoFields(context()), track(t))[key]).toBe(want);
  });

  it.each([
    { locale: 'en' as const, rate: '23.976', want: '23.976 fps' },
    // The unit is the language's own ("i/s" in French); the decimal mark follows the language.
    { locale: 'fr' as const, rate: '23.976', want: '23,976 i/s' },
    { locale: 'de' as const, rate: '23.976', want: '23,976 fps' },
    { locale: 'de' as const, rate: '1000', want: '1.000 fps' },
    { locale: 'fr' as const, rate: '24p', want: '24p i/s' },
  ])('frame rate $rate in $locale', ({ locale, rate, want }) => {
    expect(texts(videoFields(context(locale)), track({ frameRate: rate }), locale).frameRate).toBe(want);
  });

  it('never shows the flags, the height or the 3D format on their own', () => {
    const all = track({ hdr10: true, hdr10Plus: true, dolbyVision: true, hlg: true, height: 1080, format3d: 'MVC', is3d: true });
    const keys = displayEntries(videoFields(context()), all, 'en').map((e) => e.key);
    expect(keys).toEqual(['dynamicRange', 'is3d']);
  });
});

describe('audio and subtitle tracks', () => {
  it('names the language and variant, and gives bools their label', () => {
    const audio = { languageCode: 'fr', languageVariant: 'fr-CA', codec: 'DTS-HD MA', channels: '5.1', isCommentary: true, isAudioDescription: false };
    expect(texts(audioFields(context()), audio)).toEqual({
      languageCode: 'French',
      languageVariant: 'Canadian',
      codec: 'DTS-HD MA',
      channels: '5.1',
      isCommentary: 'Commentary',
    });
    const subtitle = { languageCode: 'xx', languageVariant: 'xx-YY', format: 'PGS', isForced: true, isSdh: false, isCommentary: false };
    expect(texts(subtitleFields(context('fr')), subtitle, 'fr')).toEqual({
      languageCode: 'xx',
      languageVariant: 'xx-YY',
      format: 'PGS',
      isForced: 'Forcés',
    });
  });

  it('gives the column widths of the tables', () => {
    const widths = (fields: FieldDescriptor[]) => Object.fromEntries(fields.filter((f) => f.tableWidth).map((f) => [f.key, f.tableWidth]));
    expect(widths(audioFields(context()))).toEqual({ languageVariant: 96, codec: 140, channels: 84 });
    expect(widths(subtitleFields(context()))).toEqual({ languageVariant: 96, format: 84 });
  });
});

describe('files and versions', () => {
  it('shows a file’s values, main role and a missing cut left out or kept as stored', () => {
    const file = { currentName: 'movie.mkv', role: 'main', container: 'Matroska', sizeBytes: 23_456_789_012, cutId: 'c2', originalName: null };
    expect(texts(fileFields(context()), file)).toEqual({
      currentName: 'movie.mkv',
      container: 'Matroska',
      sizeBytes: '23.5 GB',
      cutId: 'Director’s cut',
    });
    expect(texts(fileFields(context()), { role: 'extra', cutId: 'gone' })).toEqual({ role: 'Extra', cutId: 'gone' });
  });

  it('joins the chosen versions, nothing when none', () => {
    expect(texts([versionsField(context())], { cutIds: ['c1', 'c2'] })).toEqual({ cutIds: 'Theatrical, Director’s cut' });
    expect(texts([versionsField(context())], { cutIds: [] })).toEqual({});
  });
});
