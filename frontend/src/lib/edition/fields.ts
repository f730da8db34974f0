// Every part of an edition described once: the field lists the edition editor edits and the work
// page shows, each field with its label, editor, visibility and display rule.
import type { FieldDescriptor, FieldRecord, SelectOption } from '../editor/fields';
import type { Messages } from '../i18n';
import { formatBytes, formatMoney, formatNumber, formatPartialDate, languageName, regionName, variantLabel } from '../i18n/format';
import { numberFormat } from '../i18n/numbers';
import type { Language, LanguageVariant, UiLanguage } from '../types';
import type { Cut } from './types';

/** What the display rules need besides the record: the language's texts and the page's lists. */
export interface FieldContext {
  m: Messages;
  locale: UiLanguage;
  languages: readonly Language[];
  variants: readonly LanguageVariant[];
  cuts: readonly Cut[];
}

export interface DisplayEntry {
  key: string;
  label: string;
  text: string;
  wide?: boolean;
}

const physicalForms = ['original', 'burned_copy'] as const;
const digitalForms = ['iso', 'disc_folder', 'remux', 'encode'] as const;

export function allowedForms(nature: unknown): readonly string[] {
  return nature === 'digital' ? digitalForms : nature === 'physical' ? physicalForms : [];
}

/** A form's name outside the select; a word the table does not know stays as stored. */
export function formLabel(form: string, m: Messages): string {
  return m.edition.forms[form] ?? form;
}

/** The choices of the form select: the forms of the nature, and a stored form outside them kept as it is. */
export function formChoices(nature: unknown, current: unknown, m: Messages): SelectOption[] {
  const options = allowedForms(nature).map((value) => ({
    value,
    label: value === 'encode' ? m.edition.encodeChoice : formLabel(value, m),
  }));
  if (typeof current === 'string' && current !== '' && !options.some((o) => o.value === current))
    options.push({ value: current, label: formLabel(current, m) });
  return options;
}

function options(table: Record<string, string>): SelectOption[] {
  return Object.entries(table).map(([value, label]) => ({ value, label }));
}

function text(value: unknown): string | null {
  if (value === null || value === undefined || value === false || value === '') return null;
  return String(value);
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// A choice's label; a word that is not among the choices is shown as stored.
const choice = (key: string, table: Record<string, string>) => (r: FieldRecord) => {
  const value = text(r[key]);
  return value === null ? null : (table[value] ?? value);
};

const plainNumber = (key: string, locale: UiLanguage) => (r: FieldRecord) => {
  const value = r[key];
  return isNumber(value) ? formatNumber(value, locale) : text(value);
};

const dateOf = (key: string, locale: UiLanguage) => (r: FieldRecord) =>
  formatPartialDate(typeof r[key] === 'string' ? (r[key] as string) : null, locale);

const nothing = () => null;

function decimalMark(locale: UiLanguage): string {
  return numberFormat(locale).formatToParts(1.5).find((p) => p.type === 'decimal')?.value ?? '.';
}

/** A purely numeric rate in the language's number format, every typed digit kept; anything else as typed. */
export function frameRateText(rate: string, locale: UiLanguage): string {
  const m = /^(\d+)(?:\.(\d+))?$/.exec(rate.trim());
  if (!m) return rate;
  const whole = formatNumber(Number(m[1]), locale);
  return m[2] === undefined ? whole : `${whole}${decimalMark(locale)}${m[2]}`;
}

const kbps = (ctx: FieldContext) => (r: FieldRecord) => {
  const rate = r.bitrateKbps;
  if (rate === null || rate === undefined || rate === '') return null;
  return ctx.m.format.kbps(isNumber(rate) ? formatNumber(rate, ctx.locale) : String(rate));
};

const isPhysical = (r: FieldRecord) => r.nature === 'physical';

export function generalFields(ctx: FieldContext, record?: FieldRecord): FieldDescriptor[] {
  const f = ctx.m.edition.fields;
  const lent = (r: FieldRecord) => r.ownership === 'lent';
  return [
    { key: 'label', label: f.label, editor: { kind: 'text' }, wide: true },
    { key: 'medium', label: f.medium, editor: { kind: 'vocab', list: 'mediums' } },
    {
      key: 'nature',
      label: f.nature,
      editor: { kind: 'select', options: options(ctx.m.edition.natures) },
      format: choice('nature', ctx.m.edition.natures),
    },
    {
      key: 'form',
      label: f.form,
      editor: { kind: 'select', optional: true, options: formChoices(record?.nature, record?.form, ctx.m) },
      format: (r) => (r.form === null || r.form === undefined || r.form === '' || r.form === 'original' ? null : formLabel(String(r.form), ctx.m)),
    },
    {
      key: 'ownership',
      label: f.ownership,
      editor: { kind: 'select', options: options(ctx.m.edition.ownerships) },
      format: (r) => (r.ownership === 'owned' ? null : choice('ownership', ctx.m.edition.ownerships)(r)),
    },
    { key: 'lentTo', label: f.lentTo, editor: { kind: 'text' }, when: lent },
    { key: 'lentOn', label: f.lentOn, editor: { kind: 'date' }, when: lent, format: dateOf('lentOn', ctx.locale) },
    { key: 'publisher', label: f.publisher, editor: { kind: 'vocab', list: 'publishers' } },
    {
      key: 'country',
      label: f.country,
      // "EU" among the regions; the current value stays offered whatever it is.
      editor: { kind: 'country', regions: true } as FieldDescriptor['editor'],
      format: (r) => regionName(text(r.country), ctx.locale),
    },
    { key: 'releaseDate', label: f.releaseDate, editor: { kind: 'date' }, format: dateOf('releaseDate', ctx.locale) },
    { key: 'eanUpc', label: f.eanUpc, editor: { kind: 'text' } },
    {
      key: 'onShelf',
      label: f.onShelf,
      editLabel: f.onShelfEdit,
      editor: { kind: 'bool' },
      format: (r) => (r.onShelf === false ? f.hidden : null),
    },
  ];
}

export function purchaseFields(ctx: FieldContext): FieldDescriptor[] {
  const f = ctx.m.edition.fields;
  return [
    { key: 'purchaseDate', label: f.purchaseDate, editor: { kind: 'date' }, format: dateOf('purchaseDate', ctx.locale) },
    {
      key: 'purchasePriceCents',
      label: f.purchasePriceCents,
      editor: { kind: 'money', currencyField: 'currency' },
      format: (r) =>
        isNumber(r.purchasePriceCents)
          ? formatMoney(r.purchasePriceCents, text(r.currency), ctx.locale)
          : text(r.purchasePriceCents),
    },
    { key: 'store', label: f.store, editor: { kind: 'vocab', list: 'stores' } },
    {
      key: 'packaging',
      label: f.packaging,
      editor: { kind: 'select', optional: true, options: options(ctx.m.edition.packagings) },
      when: isPhysical,
      format: choice('packaging', ctx.m.edition.packagings),
    },
    {
      key: 'slipcover',
      label: f.slipcover,
      editor: { kind: 'bool' },
      when: isPhysical,
      format: (r) => (r.slipcover === true ? f.included : null),
    },
    {
      key: 'copyNumber',
      label: f.copyNumber,
      editor: { kind: 'text', placeholder: f.copyNumberPlaceholder },
      when: isPhysical,
    },
    {
      key: 'condition',
      label: f.condition,
      editor: { kind: 'select', optional: true, options: options(ctx.m.edition.conditions) },
      when: isPhysical,
      format: choice('condition', ctx.m.edition.conditions),
    },
    {
      key: 'location',
      label: f.location,
      // The placeholder rides along for the vocabulary input, which does not show one yet.
      editor: { kind: 'vocab', list: 'locations', placeholder: f.locationPlaceholder } as FieldDescriptor['editor'],
      when: isPhysical,
    },
  ];
}

export function discFields(ctx: FieldContext): FieldDescriptor[] {
  const d = ctx.m.edition.disc;
  return [
    { key: 'medium', label: d.medium, editor: { kind: 'vocab', list: 'physicalMediums' }, tableWidth: 130 },
    { key: 'discType', label: d.discType, editor: { kind: 'vocab', list: 'discTypes' } },
    { key: 'region', label: d.region, editor: { kind: 'vocab', list: 'discRegions' } },
    { key: 'label', label: d.label, editor: { kind: 'text' }, wide: true },
    { key: 'notes', label: d.notes, editor: { kind: 'text' }, wide: true },
  ];
}

// A cut named by an identifier the work no longer has still shows, as its identifier.
function cutName(id: string, cuts: readonly Cut[]): string {
  return cuts.find((c) => c.id === id)?.name ?? id;
}

export function versionsField(ctx: FieldContext, cuts: readonly Cut[] = ctx.cuts): FieldDescriptor {
  return {
    key: 'cutIds',
    label: ctx.m.edition.versions,
    editor: { kind: 'choices', options: cuts.map((c) => ({ value: c.id, label: c.name })) },
    wide: true,
    format: (r) => {
      const ids = Array.isArray(r.cutIds) ? (r.cutIds as unknown[]).filter((id): id is string => typeof id === 'string') : [];
      return ids.length === 0 ? null : ids.map((id) => cutName(id, cuts)).join(', ');
    },
  };
}

/** The set dynamic-range flags, strongest first; "SDR" when none is set. */
export function dynamicRangeText(r: FieldRecord, m: Messages): string {
  const v = m.edition.video;
  const flags: [string, string][] = [
    ['dolbyVision', v.dolbyVision],
    ['hdr10Plus', v.hdr10Plus],
    ['hdr10', v.hdr10],
    ['hlg', v.hlg],
  ];
  const set = flags.filter(([key]) => r[key] === true).map(([, label]) => label);
  return set.length === 0 ? v.sdr : set.join(' · ');
}

export function videoFields(ctx: FieldContext): FieldDescriptor[] {
  const v = ctx.m.edition.video;
  const bool = { kind: 'bool' } as const;
  const atLeastOne = { kind: 'number', min: 1 } as const;
  return [
    { key: 'codec', label: v.codec, editor: { kind: 'vocab', list: 'videoCodecs' } },
    { key: 'resolution', label: v.resolution, editor: { kind: 'vocab', list: 'resolutions' } },
    {
      key: 'width',
      label: v.width,
      editLabel: v.widthEdit,
      editor: atLeastOne,
      format: (r) => (text(r.width) !== null && text(r.height) !== null ? `${String(r.width)} × ${String(r.height)}` : null),
    },
    { key: 'height', label: v.height, editor: atLeastOne, format: nothing },
    {
      key: 'frameRate',
      label: v.frameRate,
      editor: { kind: 'vocab', list: 'frameRates' },
      format: (r) => {
        const rate = text(r.frameRate);
        return rate === null ? null : ctx.m.format.fps(frameRateText(rate, ctx.locale));
      },
    },
    {
      key: 'bitDepth',
      label: v.bitDepth,
      editor: atLeastOne,
      format: (r) => (isNumber(r.bitDepth) ? ctx.m.format.bitDepth(r.bitDepth) : text(r.bitDepth)),
    },
    { key: 'dynamicRange', label: v.dynamicRange, format: (r) => dynamicRangeText(r, ctx.m) },
    { key: 'hdr10', label: v.hdr10, editor: bool, format: nothing },
    { key: 'hdr10Plus', label: v.hdr10Plus, editor: bool, format: nothing },
    { key: 'dolbyVision', label: v.dolbyVision, editor: bool, format: nothing },
    { key: 'hlg', label: v.hlg, editor: bool, format: nothing },
    {
      key: 'is3d',
      label: v.is3d,
      editor: bool,
      format: (r) => (r.is3d !== true ? null : text(r.format3d) === null ? v.is3d : `${v.is3d} ${String(r.format3d)}`),
    },
    {
      key: 'format3d',
      label: v.format3d,
      editor: { kind: 'vocab', list: 'formats3d' },
      when: (r) => r.is3d === true || text(r.format3d) !== null,
      format: nothing,
    },
    {
      key: 'dvProfile',
      label: v.dvProfile,
      editor: { kind: 'vocab', list: 'dvProfiles' },
      when: (r) => r.dolbyVision === true || text(r.dvProfile) !== null,
    },
    { key: 'aspectRatio', label: v.aspectRatio, editor: { kind: 'vocab', list: 'aspectRatios' } },
    { key: 'bitrateKbps', label: v.bitrate, editLabel: v.bitrateEdit, editor: atLeastOne, format: kbps(ctx) },
    { key: 'notes', label: v.notes, editor: { kind: 'text' }, wide: true },
  ];
}

function languageFields(ctx: FieldContext): FieldDescriptor[] {
  const a = ctx.m.edition.audio;
  return [
    {
      key: 'languageCode',
      label: a.languageCode,
      editor: { kind: 'language' },
      format: (r) => languageName(text(r.languageCode), ctx.locale, ctx.languages),
    },
    {
      key: 'languageVariant',
      label: a.languageVariant,
      editor: { kind: 'variant', languageField: 'languageCode' },
      tableWidth: 96,
      format: (r) => {
        const variant = text(r.languageVariant);
        return variant === null ? null : variantLabel(variant, ctx.locale, ctx.variants);
      },
    },
  ];
}

export function audioFields(ctx: FieldContext): FieldDescriptor[] {
  const a = ctx.m.edition.audio;
  const v = ctx.m.edition.video;
  return [
    ...languageFields(ctx),
    { key: 'codec', label: a.codec, editor: { kind: 'vocab', list: 'audioCodecs' }, tableWidth: 140 },
    { key: 'channels', label: a.channels, editor: { kind: 'vocab', list: 'audioChannels' }, tableWidth: 84 },
    { key: 'objectFormat', label: a.objectFormat, editor: { kind: 'vocab', list: 'objectAudioFormats' } },
    { key: 'bitrateKbps', label: v.bitrate, editLabel: v.bitrateEdit, editor: { kind: 'number', min: 1 }, format: kbps(ctx) },
    { key: 'isCommentary', label: a.isCommentary, editor: { kind: 'bool' } },
    { key: 'isAudioDescription', label: a.isAudioDescription, editor: { kind: 'bool' } },
    { key: 'comment', label: a.comment, editor: { kind: 'text' }, wide: true },
  ];
}

export function subtitleFields(ctx: FieldContext): FieldDescriptor[] {
  const a = ctx.m.edition.audio;
  const s = ctx.m.edition.subtitle;
  return [
    ...languageFields(ctx),
    { key: 'format', label: s.format, editor: { kind: 'vocab', list: 'subtitleFormats' }, tableWidth: 84 },
    { key: 'isForced', label: s.isForced, editor: { kind: 'bool' } },
    { key: 'isSdh', label: s.isSdh, editor: { kind: 'bool' } },
    { key: 'isCommentary', label: a.isCommentary, editor: { kind: 'bool' } },
    { key: 'comment', label: a.comment, editor: { kind: 'text' }, wide: true },
  ];
}

export function fileFields(ctx: FieldContext, cuts: readonly Cut[] = ctx.cuts): FieldDescriptor[] {
  const f = ctx.m.edition.file;
  return [
    { key: 'currentName', label: f.currentName, editor: { kind: 'text' }, wide: true },
    {
      key: 'role',
      label: f.role,
      editor: { kind: 'select', options: options(ctx.m.edition.fileRoles) },
      format: (r) => (r.role === 'main' ? null : choice('role', ctx.m.edition.fileRoles)(r)),
    },
    { key: 'container', label: f.container, editor: { kind: 'vocab', list: 'containers' } },
    {
      key: 'sizeBytes',
      label: f.sizeBytes,
      editLabel: f.sizeEdit,
      editor: { kind: 'number', min: 0 },
      format: (r) => (isNumber(r.sizeBytes) ? formatBytes(r.sizeBytes, ctx.locale) : text(r.sizeBytes)),
    },
    {
      key: 'cutId',
      label: f.cutId,
      editor: { kind: 'select', optional: true, options: cuts.map((c) => ({ value: c.id, label: c.name })) },
      format: (r) => {
        const id = text(r.cutId);
        return id === null ? null : cutName(id, cuts);
      },
    },
    { key: 'originalName', label: f.originalName, editor: { kind: 'text' }, wide: true },
    { key: 'releaseName', label: f.releaseName, editor: { kind: 'text' }, wide: true },
    { key: 'notes', label: f.notes, editor: { kind: 'text' }, wide: true },
  ];
}

export function hashFields(ctx: FieldContext): FieldDescriptor[] {
  const f = ctx.m.edition.file;
  return [
    { key: 'algorithm', label: f.algorithm, editor: { kind: 'vocab', list: 'hashAlgorithms' } },
    { key: 'value', label: f.value, editor: { kind: 'text' }, wide: true },
  ];
}

export function locationFields(ctx: FieldContext): FieldDescriptor[] {
  const f = ctx.m.edition.file;
  return [
    { key: 'volume', label: f.volume, editor: { kind: 'vocab', list: 'volumes' } },
    { key: 'path', label: f.path, editor: { kind: 'text' }, wide: true },
  ];
}

export function sourceFields(ctx: FieldContext): FieldDescriptor[] {
  const f = ctx.m.edition.file;
  return [
    { key: 'url', label: f.url, editor: { kind: 'text' }, wide: true },
    { key: 'label', label: f.label, editor: { kind: 'text' } },
  ];
}

export function bonusFields(ctx: FieldContext): FieldDescriptor[] {
  const f = ctx.m.edition.fields;
  return [
    { key: 'bonusText', label: f.bonusText, editor: { kind: 'textarea' }, wide: true },
    { key: 'notes', label: f.notes, editor: { kind: 'textarea' }, wide: true },
  ];
}

/** One field's display: nothing when hidden; its own rule; else nothing, the label for true, or the value. */
export function displayText(field: FieldDescriptor, record: FieldRecord, locale: UiLanguage): string | null {
  if (field.when && !field.when(record)) return null;
  if (field.format) {
    const shown = field.format(record, locale);
    return shown === '' ? null : shown;
  }
  const value = record[field.key];
  if (value === true) return field.label;
  return text(value);
}

/** The fields of a list that show something for this record, in order, each with its label and text. */
export function displayEntries(fields: readonly FieldDescriptor[], record: object, locale: UiLanguage): DisplayEntry[] {
  const r = record as FieldRecord;
  const out: DisplayEntry[] = [];
  for (const field of fields) {
    const shown = displayText(field, r, locale);
    if (shown !== null) out.push({ key: field.key, label: field.label, text: shown, ...(field.wide ? { wide: true } : {}) });
  }
  return out;
}
