import { describe, expect, test } from 'vitest';
import { get } from 'svelte/store';
import type { UiLanguage } from '../types';
import { i18n, preferredLanguage, tables } from './index';

describe('diary texts', () => {
  const ranks: [UiLanguage, number, string][] = [
    ['en', 1, '1st viewing'],
    ['en', 2, 'Rewatch'],
    ['en', 3, '3rd viewing'],
    ['en', 4, '4th viewing'],
    ['en', 11, '11th viewing'],
    ['en', 12, '12th viewing'],
    ['en', 13, '13th viewing'],
    ['en', 21, '21st viewing'],
    ['en', 22, '22nd viewing'],
    ['en', 112, '112th viewing'],
    ['fr', 1, '1e visionnage'],
    ['fr', 2, 'Revu'],
    ['fr', 3, '3e visionnage'],
    ['de', 1, '1. Sichtung'],
    ['de', 2, 'Erneut gesehen'],
    ['de', 21, '21. Sichtung'],
  ];
  test.each(ranks)('rank in %s of %d', (locale, n, expected) => {
    expect(tables[locale].diary.rank(n)).toBe(expected);
  });

  const counts: [UiLanguage, number, string][] = [
    ['en', 0, '0 viewings'],
    ['en', 1, '1 viewing'],
    ['en', 2, '2 viewings'],
    ['en', 1234, '1,234 viewings'],
    ['fr', 0, '0 visionnage'],
    ['fr', 1, '1 visionnage'],
    ['fr', 2, '2 visionnages'],
    ['de', 0, '0 Sichtungen'],
    ['de', 1, '1 Sichtung'],
    ['de', 1234, '1.234 Sichtungen'],
  ];
  test.each(counts)('count in %s of %d', (locale, n, expected) => {
    expect(tables[locale].diary.count(n)).toBe(expected);
  });

  test('statistics counts take the thousands separator of the language', () => {
    expect(tables.en.stats.purchases.unpriced(2485)).toBe('2,485 without a price');
    expect(tables.de.stats.purchases.unpriced(2485)).toBe('2.485 ohne Preis');
    expect(tables.en.stats.collection.slipcovers(1500)).toBe('Of which 1,500 with a slipcover');
  });

  test('French issues summary takes the singular below 2', () => {
    expect(tables.fr.issues.summary(0)).toBe('Un champ est à vérifier.');
    expect(tables.fr.issues.summary(1)).toBe('Un champ est à vérifier.');
    expect(tables.fr.issues.summary(3)).toBe('3 champs sont à vérifier.');
    expect(tables.en.issues.summary(1)).toBe('1 field needs attention.');
  });

  test('quotation marks follow the language', () => {
    expect(tables.en.common.create('Noir')).toBe('Create “Noir”');
    expect(tables.fr.common.create('Noir')).toBe('Créer « Noir »');
    expect(tables.de.common.create('Noir')).toBe('„Noir“ anlegen');
    expect(tables.fr.nav.moreCategories(1)).toBe('Afficher l’autre');
    expect(tables.fr.nav.moreCategories(3)).toBe('Afficher les 3 autres');
  });
});

describe('preferredLanguage', () => {
  const cases: [string[], UiLanguage][] = [
    [['fr-CA', 'en-US'], 'fr'],
    [['pt-BR', 'es'], 'en'],
    [['de-AT'], 'de'],
    [['DE-de'], 'de'],
    [['it', 'de-CH', 'fr'], 'de'],
    [[], 'en'],
  ];
  test.each(cases)('%j', (candidates, expected) => {
    expect(preferredLanguage(candidates)).toBe(expected);
  });
});

// The leaves of a table, message functions included, as dotted paths.
function leaves(table: object, prefix = ''): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'object' && value !== null ? leaves(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

describe('message tables', () => {
  test('the three tables hold the same keys, German adding only its language variants', () => {
    const en = leaves(tables.en);
    expect(leaves(tables.fr)).toEqual(en);
    expect(leaves(tables.de).filter((k) => !k.startsWith('format.languageVariants.'))).toEqual(en);
    expect(Object.keys(tables.de.format.languageVariants)).toHaveLength(11);
  });

  test('errors hold generic and one entry per code, 74 in all, none empty', () => {
    for (const locale of ['en', 'fr', 'de'] as const) {
      const errors = tables[locale].errors;
      expect(Object.keys(errors)).toHaveLength(74);
      for (const text of Object.values(errors)) expect(text.trim()).not.toBe('');
    }
  });

  test('setLocale switches the table', () => {
    i18n.setLocale('de');
    expect(get(i18n.t).nav.library).toBe('Bibliothek');
    i18n.setLocale('en');
    expect(get(i18n.t).nav.library).toBe('Library');
  });
});

// The English failure texts, one row per code, as the user must read them.
const englishErrors: [string, string][] = [
  ['generic', 'Something went wrong.'],
  ['io', 'A file could not be read or written.'],
  ['db', 'The library database could not be read or written.'],
  ['db.schema_too_new', 'This library was created by a newer version of the application.'],
  ['db.migration', 'Updating this library failed. It was left as it was.'],
  ['not_found', 'This item no longer exists.'],
  ['validation', 'Some fields need attention.'],
  ['settings.invalid', 'The settings file is invalid.'],
  ['work.has_children', 'Delete its seasons and episodes first.'],
  ['image.unsupported', 'This file is not a supported image (JPEG, PNG, WebP, GIF or BMP).'],
  ['image.too_large', 'This image is larger than 50 MB.'],
  ['image.invalid', 'This image is damaged and cannot be read.'],
  ['image.download', 'The image could not be downloaded from this address. Check the address and your connection; some sites also refuse direct downloads.'],
  ['image.page', 'This address leads to a web page, not to an image. Right-click the image, then "Copy image address".'],
  ['work.merge_movies', 'Only movies can be merged, not series, seasons or episodes.'],
  ['work.in_use', 'A season or an episode you removed is listed in an edition. Change the edition first, then delete it.'],
  ['export.invalid', 'This file is not a valid Reelhaven export, or it is damaged. Nothing was changed.'],
  ['import.unknown_format', 'This XML file is not a DVD Profiler collection export. In DVD Profiler: File → Export Profile Database, in XML.'],
  ['import.library_export', 'This file is the export of a whole library: it replaces a library, from Settings → Export. Editions alone are exported from the edition view of the library.'],
  ['import.unreadable', 'This file cannot be read as a spreadsheet. Save it as CSV or Excel (.xlsx), with the column names on the first row.'],
  ['backup.invalid', 'This file is not a valid Reelhaven backup, or it is damaged. Nothing was changed.'],
  ['db.corrupted', 'The database is damaged. Nothing was changed.'],
  ['network', 'The site could not be reached. Check your internet connection.'],
  ['extension.refused', 'The extension refused this setting.'],
  ['source.unknown', 'This source of data is not available.'],
  ['extension.unknown', 'This extension is not installed.'],
  ['extension.unavailable', 'This extension cannot be used. The log says why.'],
  ['extension.failed', 'The extension could not answer. Check your internet connection, then try again.'],
  ['extension.disabled', 'This extension is turned off (Settings → Extensions).'],
  ['extension.package', 'This file is not an extension package for Reelhaven (.rvhx), or it is damaged.'],
  ['extension.built_in', 'This extension is built into the app: it cannot be installed or removed.'],
  ['extension.busy', 'This extension is preparing its data: wait for the end, or stop it.'],
  ['source.failed', 'The source could not answer. The log says why.'],
  ['secrets', 'The system keyring could not be used: keys and passwords are kept in GNOME Keyring or another Secret Service. Install one (the gnome-keyring package), or unlock it, then try again.'],
  ['cancelled', 'Stopped.'],
  ['busy', 'Something else is under way (fingerprints of files): try again once it is over.'],
  ['mediainfo.missing', 'MediaInfo is not available. Choose a copy in the settings.'],
  ['mediainfo.failed', 'MediaInfo could not read this file.'],
  ['media.not_a_disc', 'This folder is not a disc: it holds no BDMV folder (Blu-ray) or VIDEO_TS folder (DVD).'],
  ['library.missing', 'The folder of this library was not found.'],
  ['library.not_a_library', 'This folder holds no Reelhaven library (no catalog.db file).'],
  ['library.exists', 'A folder of this name is already there: choose another name or place.'],
  ['library.network', 'A library cannot be on a network drive: its database could be damaged there. Keep your backups on the network instead.'],
  ['library.invalid_location', 'A library cannot go there: inside itself, or at the root of a disk.'],
  ['library.copy_mismatch', 'The copy differs from the original. The library stays where it was, unchanged.'],
  ['library.unavailable', 'No library is open.'],
  ['library.changed', 'Another library was opened meanwhile: nothing was added.'],
  ['sample.none', 'The sample library is not available yet. Try again later.'],
  ['sample.app_too_old', 'The sample library needs a newer version of the app. Update the app first (Settings → About).'],
  ['sample.damaged', 'The sample library downloaded was damaged. Try again.'],
  ['sync.clock', 'The clock of this device, or of another, is more than a minute off. Set the date and time right, then sync again.'],
  ['sync.format', 'The synced files are damaged, or come from a newer version of the app. Update the app on this device.'],
  ['sync.app_too_old', 'The synced library comes from a newer version of the app. Update the app on this device (Settings → About).'],
  ['sync.off', 'This library does not sync.'],
  ['sync.on', 'This library already syncs. Stop syncing it first.'],
  ['sync.exists', 'A library already syncs there: join it instead.'],
  ['sync.none', 'No library syncs there yet.'],
  ['sync.other', 'Another library syncs there, not this one.'],
  ['sync.copied', 'This library was copied or restored since it last synced. Join the synced library again: yours will be backed up first.'],
  ['sync.folder_missing', 'The synced folder was not found. Plug its disk in, or check your cloud storage app.'],
  ['sync.not_a_folder', 'This place is a file, not a folder. Choose a folder, or a name that is not taken yet.'],
  ['sync.sample', 'The sample library does not sync.'],
  ['sync.auth', 'The sync server refuses the user name, the password or the key. Check them in Settings → Sync.'],
  ['sync.unreachable', 'The sync server does not answer. Check the connection and its address; sync tries again by itself.'],
  ['sync.full', 'No room left on the sync server. Free some space there; sync tries again by itself.'],
  ['sync.server', 'The sync server answered with an error. Sync tries again by itself.'],
  ['sync.server_folder_missing', 'This folder or bucket was not found on the server. Check the address, and the name of the bucket.'],
  ['sync.service_unavailable', 'This version of the app cannot connect to this service.'],
  ['sync.not_granted', 'Google did not give access to your Drive: nothing is connected.'],
  ['sync.reconnect', 'Google no longer gives access to your Drive. Reconnect in Settings → Sync.'],
  ['sync.other_account', 'This is not the account this library syncs with. On Google’s page, choose the account shown in Settings → Sync.'],
  ['sync.too_old', 'This computer has not synced for more than 90 days: what it missed is no longer kept. Join the library again; yours is backed up first.'],
  ['sync.forgotten', 'Another computer forgot this one. Join the library again; yours is backed up first.'],
  ['sync.incomplete', 'Changes from another device are still arriving. Sync again in a moment.'],
];

// The shell's own texts in the three languages.
const shellTexts: [string, string, string, string][] = [
  ['nav.library', 'Library', 'Bibliothèque', 'Bibliothek'],
  ['nav.wishlist', 'Wishlist', 'Liste de souhaits', 'Wunschliste'],
  ['nav.watchlist', 'Watchlist', 'À voir', 'Merkliste'],
  ['nav.diary', 'Diary', 'Visionnages', 'Tagebuch'],
  ['nav.stats', 'Statistics', 'Statistiques', 'Statistiken'],
  ['nav.sample', 'Sample library', 'Bibliothèque d’exemple', 'Beispielbibliothek'],
  ['nav.settings', 'Settings', 'Paramètres', 'Einstellungen'],
  ['nav.fewerCategories', 'Show fewer', 'Afficher moins', 'Weniger anzeigen'],
  ['common.save', 'Save', 'Enregistrer', 'Speichern'],
  ['common.saving', 'Saving…', 'Enregistrement…', 'Wird gespeichert…'],
  ['common.cancel', 'Cancel', 'Annuler', 'Abbrechen'],
  ['common.edit', 'Edit', 'Modifier', 'Bearbeiten'],
  ['common.delete', 'Delete', 'Supprimer', 'Löschen'],
  ['common.add', 'Add', 'Ajouter', 'Hinzufügen'],
  ['common.remove', 'Remove', 'Retirer', 'Entfernen'],
  ['common.back', 'Back', 'Retour', 'Zurück'],
  ['common.move', 'Move', 'Déplacer', 'Verschieben'],
  ['common.moveHint', 'Drag, or use the up and down arrow keys', 'Glisser, ou utiliser les flèches haut et bas', 'Ziehen oder die Pfeiltasten nach oben und unten nutzen'],
  ['common.moveUp', 'Move up', 'Monter', 'Nach oben'],
  ['common.moveDown', 'Move down', 'Descendre', 'Nach unten'],
  ['common.none', 'None', 'Aucun', 'Keine'],
  ['common.search', 'Search…', 'Rechercher…', 'Suchen…'],
  ['common.noMatch', 'No match', 'Aucune correspondance', 'Kein Treffer'],
  ['common.discardTitle', 'Discard changes?', 'Abandonner les modifications ?', 'Änderungen verwerfen?'],
  ['common.discardMessage', 'Your changes have not been saved.', "Vos modifications n'ont pas été enregistrées.", 'Deine Änderungen wurden nicht gespeichert.'],
  ['common.discard', 'Discard', 'Abandonner', 'Verwerfen'],
  ['common.keepEditing', 'Keep editing', "Continuer l'édition", 'Weiter bearbeiten'],
  ['common.close', 'Close', 'Fermer', 'Schließen'],
  ['common.savedWithWarnings', 'Saved. Some values look unusual:', 'Enregistré. Certaines valeurs semblent inhabituelles :', 'Gespeichert. Einige Werte wirken ungewöhnlich:'],
  ['language.placeholder', 'Choose a language…', 'Choisir une langue…', 'Sprache wählen…'],
  ['language.other', 'Other: write it yourself…', 'Autre : l’écrire soi-même…', 'Sonstige: selbst eintragen…'],
  ['language.otherPlaceholder', 'e.g. Aramaic, Latin, Hebrew', 'ex. Araméen, latin, hébreu', 'z. B. Aramäisch, Latein, Hebräisch'],
  ['language.backToList', 'Choose from the list', 'Choisir dans la liste', 'Aus der Liste wählen'],
  ['libraryUnavailable.title', 'The library could not be opened', 'La bibliothèque n’a pas pu être ouverte', 'Die Bibliothek konnte nicht geöffnet werden'],
  ['libraryUnavailable.retry', 'Try again', 'Réessayer', 'Erneut versuchen'],
  ['libraryUnavailable.useDefault', 'Open the default library', 'Ouvrir la bibliothèque par défaut', 'Standardbibliothek öffnen'],
  ['libraryUnavailable.hint', 'On an external disk? Plug it in, then try again. Or open another library.', 'Sur un disque externe ? Branchez-le, puis réessayez. Ou ouvrez une autre bibliothèque.', 'Auf einer externen Festplatte? Schließe sie an und versuche es erneut. Oder öffne eine andere Bibliothek.'],
  ['format.regions.EU', 'Europe', 'Europe', 'Europa'],
  ['format.historicalCountries.SU', 'Soviet Union', 'Union soviétique', 'Sowjetunion'],
  ['format.historicalCountries.XC', 'Czechoslovakia', 'Tchécoslovaquie', 'Tschechoslowakei'],
  ['format.historicalCountries.XG', 'East Germany', 'Allemagne de l’Est', 'DDR'],
  ['format.historicalCountries.YU', 'Yugoslavia', 'Yougoslavie', 'Jugoslawien'],
  ['format.historicalCountries.CS', 'Serbia and Montenegro', 'Serbie-et-Monténégro', 'Serbien und Montenegro'],
  ['format.historicalCountries.AN', 'Netherlands Antilles', 'Antilles néerlandaises', 'Niederländische Antillen'],
  ['nav.moreCategories', 'Show 5 more', 'Afficher les 5 autres', '5 weitere anzeigen'],
  ['nav.subcategories', 'Categories in “Noir”', 'Catégories dans « Noir »', 'Kategorien in „Noir“'],
  ['common.create', 'Create “Noir”', 'Créer « Noir »', '„Noir“ anlegen'],
];

function lookup(table: object, path: string): unknown {
  return path.split('.').reduce<unknown>((node, key) => (node as Record<string, unknown>)[key], table);
}

describe('failure texts', () => {
  test.each(englishErrors)('%s', (code, text) => {
    expect(tables.en.errors[code]).toBe(text);
  });

  test('every table holds exactly the codes above', () => {
    const codes = englishErrors.map(([code]) => code);
    for (const locale of ['en', 'fr', 'de'] as const) expect(Object.keys(tables[locale].errors)).toEqual(codes);
  });

  test('no table speaks of the Windows credential manager any more', () => {
    for (const locale of ['en', 'fr', 'de'] as const) {
      const text = tables[locale].errors.secrets ?? '';
      expect(text).not.toBe('');
      expect(text).not.toMatch(/Windows|credential manager/i);
    }
  });

  test('too large has its own text; unsupported no longer says it', () => {
    expect(tables.fr.errors['image.too_large']).toBe('Cette image dépasse 50 Mo.');
    expect(tables.de.errors['image.too_large']).toBe('Dieses Bild ist größer als 50 MB.');
    for (const locale of ['en', 'fr', 'de'] as const)
      expect(tables[locale].errors['image.unsupported']).not.toMatch(/large|grand|groß/i);
  });
});

describe('shell texts', () => {
  test.each(shellTexts)('%s', (path, en, fr, de) => {
    const text = (locale: 'en' | 'fr' | 'de') => {
      const value = lookup(tables[locale], path);
      return typeof value === 'function' ? (value as (arg: unknown) => string)(path.endsWith('moreCategories') ? 5 : 'Noir') : value;
    };
    expect([text('en'), text('fr'), text('de')]).toEqual([en, fr, de]);
  });
});
