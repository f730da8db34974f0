// The SQL of the 43 migrations, in order. Each text runs as one script inside the migration's
// transaction; entry N produces schema version N. Never change a text once released: add a migration.
#include "catalog_core/db/migration_sql.hpp"

namespace catalog_core::db {

// Position decides the version: the first text makes version 1, and the numbers in the comments
// are only labels. Too few texts still compile, leaving empty ones at the end, so kMigrationCount
// must match the list. A CHECK cannot be altered in place, so tables are rebuilt: create the new
// one, copy by named columns, drop, rename, then create every index again, as they vanish with the
// old table. Some texts depend on a data step between them: 32 creates work_release, and 33 clears
// the old dates after that step has moved them.
const std::array<std::string_view, kMigrationCount> kMigrationSql = {
    // 1: first schema
    R"sql(
-- The first schema: references, works and editions with their parts.
CREATE TABLE language (
    code        TEXT PRIMARY KEY,
    name_en     TEXT NOT NULL,
    name_fr     TEXT NOT NULL,
    native_name TEXT,
    flag_region TEXT,
    is_custom   INTEGER NOT NULL DEFAULT 0 CHECK (is_custom IN (0, 1))
) STRICT;

CREATE TABLE language_variant (
    code          TEXT PRIMARY KEY,
    language_code TEXT NOT NULL REFERENCES language (code),
    label_en      TEXT NOT NULL,
    label_fr      TEXT NOT NULL,
    flag_region   TEXT
) STRICT;

CREATE TABLE category (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    position   INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
) STRICT;
CREATE UNIQUE INDEX category_name ON category (name COLLATE NOCASE) WHERE deleted_at IS NULL;

CREATE TABLE tag (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    color      TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
) STRICT;
-- Tombstones never block a new live tag of the same name.
CREATE UNIQUE INDEX tag_name ON tag (name COLLATE NOCASE) WHERE deleted_at IS NULL;

CREATE TABLE genre (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
) STRICT;
CREATE UNIQUE INDEX genre_name ON genre (name COLLATE NOCASE) WHERE deleted_at IS NULL;

CREATE TABLE person (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER
) STRICT;
-- Not unique: namesakes are different people.
CREATE INDEX person_name ON person (name COLLATE NOCASE);

CREATE TABLE work (
    id                TEXT PRIMARY KEY,
    kind              TEXT NOT NULL CHECK (kind IN ('movie', 'series', 'season', 'episode')),
    parent_id         TEXT REFERENCES work (id),
    number            INTEGER,
    original_title    TEXT NOT NULL,
    original_language TEXT REFERENCES language (code),
    year              INTEGER,
    runtime_min       INTEGER,
    overview          TEXT,
    category_id       TEXT REFERENCES category (id),
    notes             TEXT,
    created_at        INTEGER NOT NULL,
    updated_at        INTEGER NOT NULL,
    deleted_at        INTEGER,
    -- movies and series stand at the top; seasons and episodes always have a parent
    CHECK ((kind IN ('movie', 'series')) = (parent_id IS NULL))
) STRICT;
CREATE INDEX work_parent ON work (parent_id);
CREATE INDEX work_category ON work (category_id);
CREATE INDEX work_year ON work (year);
CREATE INDEX work_created ON work (created_at);

CREATE TABLE work_title (
    id            TEXT PRIMARY KEY,
    work_id       TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    title         TEXT NOT NULL,
    kind          TEXT NOT NULL CHECK (kind IN ('localized', 'alternative')),
    language_code TEXT REFERENCES language (code),
    region        TEXT,
    position      INTEGER NOT NULL
) STRICT;
CREATE INDEX work_title_work ON work_title (work_id, language_code);

CREATE TABLE cut (
    id          TEXT PRIMARY KEY,
    work_id     TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    name        TEXT NOT NULL,
    runtime_min INTEGER,
    notes       TEXT,
    position    INTEGER NOT NULL
) STRICT;
CREATE INDEX cut_work ON cut (work_id);

CREATE TABLE work_genre (
    work_id  TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    genre_id TEXT NOT NULL REFERENCES genre (id),
    position INTEGER NOT NULL,
    PRIMARY KEY (work_id, genre_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX work_genre_genre ON work_genre (genre_id);

CREATE TABLE credit (
    id        TEXT PRIMARY KEY,
    work_id   TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    person_id TEXT NOT NULL REFERENCES person (id),
    role      TEXT NOT NULL CHECK (role IN ('cast', 'director', 'writer', 'producer', 'composer',
                                            'cinematographer', 'editor')),
    character TEXT,
    position  INTEGER NOT NULL
) STRICT;
CREATE INDEX credit_work ON credit (work_id);
CREATE INDEX credit_person ON credit (person_id);

CREATE TABLE external_id (
    work_id  TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    provider TEXT NOT NULL,
    value    TEXT NOT NULL,
    PRIMARY KEY (work_id, provider)
) STRICT, WITHOUT ROWID;
CREATE INDEX external_id_lookup ON external_id (provider, value);

CREATE TABLE work_tag (
    work_id TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    tag_id  TEXT NOT NULL REFERENCES tag (id),
    PRIMARY KEY (work_id, tag_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX work_tag_tag ON work_tag (tag_id);

CREATE TABLE edition (
    id              TEXT PRIMARY KEY,
    label           TEXT,
    medium          TEXT NOT NULL,
    nature          TEXT NOT NULL CHECK (nature IN ('physical', 'digital')),
    ownership       TEXT NOT NULL DEFAULT 'owned'
                    CHECK (ownership IN ('owned', 'digital_only', 'wishlist', 'lent', 'sold')),
    lent_to         TEXT,
    publisher       TEXT,
    country         TEXT,
    release_date    TEXT,
    ean_upc         TEXT,
    derived_from_id TEXT REFERENCES edition (id) ON DELETE SET NULL,
    bonus_text      TEXT,
    notes           TEXT,
    created_at      INTEGER NOT NULL,
    updated_at      INTEGER NOT NULL,
    deleted_at      INTEGER
) STRICT;
CREATE INDEX edition_medium ON edition (medium);
CREATE INDEX edition_ownership ON edition (ownership);
CREATE INDEX edition_ean ON edition (ean_upc);

CREATE TABLE edition_item (
    id         TEXT PRIMARY KEY,
    edition_id TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    work_id    TEXT NOT NULL REFERENCES work (id),
    cut_id     TEXT REFERENCES cut (id) ON DELETE SET NULL,
    position   INTEGER NOT NULL
) STRICT;
CREATE INDEX edition_item_edition ON edition_item (edition_id);
CREATE INDEX edition_item_work ON edition_item (work_id);

CREATE TABLE disc (
    id         TEXT PRIMARY KEY,
    edition_id TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    disc_type  TEXT,
    region     TEXT,
    label      TEXT,
    notes      TEXT,
    position   INTEGER NOT NULL
) STRICT;
CREATE INDEX disc_edition ON disc (edition_id);

CREATE TABLE media_file (
    id            TEXT PRIMARY KEY,
    edition_id    TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    role          TEXT NOT NULL DEFAULT 'main' CHECK (role IN ('main', 'extra', 'audio', 'subtitle', 'other')),
    container     TEXT,
    size_bytes    INTEGER,
    current_name  TEXT,
    original_name TEXT,
    release_name  TEXT,
    cut_id        TEXT REFERENCES cut (id) ON DELETE SET NULL,
    notes         TEXT,
    position      INTEGER NOT NULL
) STRICT;
CREATE INDEX media_file_edition ON media_file (edition_id);

CREATE TABLE file_hash (
    file_id   TEXT NOT NULL REFERENCES media_file (id) ON DELETE CASCADE,
    algorithm TEXT NOT NULL,
    value     TEXT NOT NULL,
    PRIMARY KEY (file_id, algorithm)
) STRICT, WITHOUT ROWID;
CREATE INDEX file_hash_value ON file_hash (algorithm, value);

CREATE TABLE file_location (
    id           TEXT PRIMARY KEY,
    file_id      TEXT NOT NULL REFERENCES media_file (id) ON DELETE CASCADE,
    volume       TEXT,
    path         TEXT NOT NULL,
    last_seen_at INTEGER,
    position     INTEGER NOT NULL
) STRICT;
CREATE INDEX file_location_file ON file_location (file_id);

CREATE TABLE source_link (
    id       TEXT PRIMARY KEY,
    file_id  TEXT NOT NULL REFERENCES media_file (id) ON DELETE CASCADE,
    url      TEXT NOT NULL,
    label    TEXT,
    position INTEGER NOT NULL
) STRICT;
CREATE INDEX source_link_file ON source_link (file_id);

CREATE TABLE video_track (
    id            TEXT PRIMARY KEY,
    edition_id    TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    media_file_id TEXT REFERENCES media_file (id) ON DELETE SET NULL,
    codec         TEXT,
    resolution    TEXT,
    width         INTEGER,
    height        INTEGER,
    frame_rate    TEXT,
    bit_depth     INTEGER,
    hdr10         INTEGER NOT NULL DEFAULT 0 CHECK (hdr10 IN (0, 1)),
    hdr10_plus    INTEGER NOT NULL DEFAULT 0 CHECK (hdr10_plus IN (0, 1)),
    dolby_vision  INTEGER NOT NULL DEFAULT 0 CHECK (dolby_vision IN (0, 1)),
    hlg           INTEGER NOT NULL DEFAULT 0 CHECK (hlg IN (0, 1)),
    dv_profile    TEXT,
    aspect_ratio  TEXT,
    bitrate_kbps  INTEGER,
    notes         TEXT,
    position      INTEGER NOT NULL
) STRICT;
CREATE INDEX video_track_edition ON video_track (edition_id);

CREATE TABLE audio_track (
    id               TEXT PRIMARY KEY,
    edition_id       TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    media_file_id    TEXT REFERENCES media_file (id) ON DELETE SET NULL,
    language_code    TEXT REFERENCES language (code),
    -- free text: a custom variant needs no row in language_variant
    language_variant TEXT,
    codec            TEXT,
    channels         TEXT,
    object_format    TEXT,
    bitrate_kbps     INTEGER,
    is_commentary    INTEGER NOT NULL DEFAULT 0 CHECK (is_commentary IN (0, 1)),
    comment          TEXT,
    position         INTEGER NOT NULL
) STRICT;
CREATE INDEX audio_track_edition ON audio_track (edition_id);
CREATE INDEX audio_track_language ON audio_track (language_code);

CREATE TABLE subtitle_track (
    id               TEXT PRIMARY KEY,
    edition_id       TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    media_file_id    TEXT REFERENCES media_file (id) ON DELETE SET NULL,
    language_code    TEXT REFERENCES language (code),
    language_variant TEXT,
    format           TEXT,
    is_forced        INTEGER NOT NULL DEFAULT 0 CHECK (is_forced IN (0, 1)),
    is_sdh           INTEGER NOT NULL DEFAULT 0 CHECK (is_sdh IN (0, 1)),
    comment          TEXT,
    position         INTEGER NOT NULL
) STRICT;
CREATE INDEX subtitle_track_edition ON subtitle_track (edition_id);
CREATE INDEX subtitle_track_language ON subtitle_track (language_code);

CREATE TABLE edition_tag (
    edition_id TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    tag_id     TEXT NOT NULL REFERENCES tag (id),
    PRIMARY KEY (edition_id, tag_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX edition_tag_tag ON edition_tag (tag_id);
)sql",
    // 2: languages
    R"sql(
-- The shared list of languages and their dubbing and regional variants.
INSERT INTO language (code, name_en, name_fr, native_name, flag_region, is_custom) VALUES
    ('af', 'Afrikaans', 'Afrikaans', 'Afrikaans', 'za', 0),
    ('am', 'Amharic', 'Amharique', 'አማርኛ', 'et', 0),
    ('ar', 'Arabic', 'Arabe', 'العربية', NULL, 0),
    ('be', 'Belarusian', 'Biélorusse', 'Беларуская', 'by', 0),
    ('bg', 'Bulgarian', 'Bulgare', 'Български', 'bg', 0),
    ('bn', 'Bengali', 'Bengali', 'বাংলা', 'bd', 0),
    ('bo', 'Tibetan', 'Tibétain', 'བོད་ཡིག', NULL, 0),
    ('bs', 'Bosnian', 'Bosnien', 'Bosanski', 'ba', 0),
    ('ca', 'Catalan', 'Catalan', 'Català', NULL, 0),
    ('cs', 'Czech', 'Tchèque', 'Čeština', 'cz', 0),
    ('cy', 'Welsh', 'Gallois', 'Cymraeg', 'gb-wls', 0),
    ('da', 'Danish', 'Danois', 'Dansk', 'dk', 0),
    ('de', 'German', 'Allemand', 'Deutsch', 'de', 0),
    ('el', 'Greek', 'Grec', 'Ελληνικά', 'gr', 0),
    ('en', 'English', 'Anglais', 'English', 'gb', 0),
    ('es', 'Spanish', 'Espagnol', 'Español', 'es', 0),
    ('et', 'Estonian', 'Estonien', 'Eesti', 'ee', 0),
    ('eu', 'Basque', 'Basque', 'Euskara', NULL, 0),
    ('fa', 'Persian', 'Persan', 'فارسی', 'ir', 0),
    ('fi', 'Finnish', 'Finnois', 'Suomi', 'fi', 0),
    ('fil', 'Filipino', 'Filipino', 'Filipino', 'ph', 0),
    ('fr', 'French', 'Français', 'Français', 'fr', 0),
    ('ga', 'Irish', 'Irlandais', 'Gaeilge', 'ie', 0),
    ('gl', 'Galician', 'Galicien', 'Galego', NULL, 0),
    ('gu', 'Gujarati', 'Gujarati', 'ગુજરાતી', 'in', 0),
    ('he', 'Hebrew', 'Hébreu', 'עברית', 'il', 0),
    ('hi', 'Hindi', 'Hindi', 'हिन्दी', 'in', 0),
    ('hr', 'Croatian', 'Croate', 'Hrvatski', 'hr', 0),
    ('hu', 'Hungarian', 'Hongrois', 'Magyar', 'hu', 0),
    ('hy', 'Armenian', 'Arménien', 'Հայերեն', 'am', 0),
    ('id', 'Indonesian', 'Indonésien', 'Bahasa Indonesia', 'id', 0),
    ('is', 'Icelandic', 'Islandais', 'Íslenska', 'is', 0),
    ('it', 'Italian', 'Italien', 'Italiano', 'it', 0),
    ('ja', 'Japanese', 'Japonais', '日本語', 'jp', 0),
    ('ka', 'Georgian', 'Géorgien', 'ქართული', 'ge', 0),
    ('kk', 'Kazakh', 'Kazakh', 'Қазақ тілі', 'kz', 0),
    ('km', 'Khmer', 'Khmer', 'ខ្មែរ', 'kh', 0),
    ('kn', 'Kannada', 'Kannada', 'ಕನ್ನಡ', 'in', 0),
    ('ko', 'Korean', 'Coréen', '한국어', 'kr', 0),
    ('ku', 'Kurdish', 'Kurde', 'Kurdî', NULL, 0),
    ('la', 'Latin', 'Latin', 'Latina', NULL, 0),
    ('lo', 'Lao', 'Lao', 'ລາວ', 'la', 0),
    ('lt', 'Lithuanian', 'Lituanien', 'Lietuvių', 'lt', 0),
    ('lv', 'Latvian', 'Letton', 'Latviešu', 'lv', 0),
    ('mk', 'Macedonian', 'Macédonien', 'Македонски', 'mk', 0),
    ('ml', 'Malayalam', 'Malayalam', 'മലയാളം', 'in', 0),
    ('mn', 'Mongolian', 'Mongol', 'Монгол', 'mn', 0),
    ('mr', 'Marathi', 'Marathi', 'मराठी', 'in', 0),
    ('ms', 'Malay', 'Malais', 'Bahasa Melayu', 'my', 0),
    ('mt', 'Maltese', 'Maltais', 'Malti', 'mt', 0),
    ('my', 'Burmese', 'Birman', 'မြန်မာ', 'mm', 0),
    ('ne', 'Nepali', 'Népalais', 'नेपाली', 'np', 0),
    ('nl', 'Dutch', 'Néerlandais', 'Nederlands', 'nl', 0),
    ('no', 'Norwegian', 'Norvégien', 'Norsk', 'no', 0),
    ('pa', 'Punjabi', 'Pendjabi', 'ਪੰਜਾਬੀ', 'in', 0),
    ('pl', 'Polish', 'Polonais', 'Polski', 'pl', 0),
    ('pt', 'Portuguese', 'Portugais', 'Português', 'pt', 0),
    ('ro', 'Romanian', 'Roumain', 'Română', 'ro', 0),
    ('ru', 'Russian', 'Russe', 'Русский', 'ru', 0),
    ('si', 'Sinhala', 'Cingalais', 'සිංහල', 'lk', 0),
    ('sk', 'Slovak', 'Slovaque', 'Slovenčina', 'sk', 0),
    ('sl', 'Slovenian', 'Slovène', 'Slovenščina', 'si', 0),
    ('sq', 'Albanian', 'Albanais', 'Shqip', 'al', 0),
    ('sr', 'Serbian', 'Serbe', 'Српски', 'rs', 0),
    ('sv', 'Swedish', 'Suédois', 'Svenska', 'se', 0),
    ('sw', 'Swahili', 'Swahili', 'Kiswahili', NULL, 0),
    ('ta', 'Tamil', 'Tamoul', 'தமிழ்', 'in', 0),
    ('te', 'Telugu', 'Télougou', 'తెలుగు', 'in', 0),
    ('th', 'Thai', 'Thaï', 'ไทย', 'th', 0),
    ('tr', 'Turkish', 'Turc', 'Türkçe', 'tr', 0),
    ('uk', 'Ukrainian', 'Ukrainien', 'Українська', 'ua', 0),
    ('ur', 'Urdu', 'Ourdou', 'اردو', 'pk', 0),
    ('uz', 'Uzbek', 'Ouzbek', 'Oʻzbekcha', 'uz', 0),
    ('vi', 'Vietnamese', 'Vietnamien', 'Tiếng Việt', 'vn', 0),
    ('yi', 'Yiddish', 'Yiddish', 'ייִדיש', NULL, 0),
    ('yue', 'Cantonese', 'Cantonais', '粵語', 'hk', 0),
    ('zh', 'Mandarin Chinese', 'Chinois mandarin', '中文', 'cn', 0),
    ('zu', 'Zulu', 'Zoulou', 'isiZulu', 'za', 0),
    ('und', 'Undetermined', 'Indéterminée', NULL, NULL, 0),
    ('zxx', 'No linguistic content', 'Aucun contenu linguistique', NULL, NULL, 0);
INSERT INTO language_variant (code, language_code, label_en, label_fr, flag_region) VALUES
    ('vff', 'fr', 'VFF (France)', 'VFF (France)', 'fr'),
    ('vfq', 'fr', 'VFQ (Quebec)', 'VFQ (Québec)', 'ca'),
    ('vfi', 'fr', 'VFI (International)', 'VFI (internationale)', NULL),
    ('en-us', 'en', 'American English', 'Anglais (États-Unis)', 'us'),
    ('en-gb', 'en', 'British English', 'Anglais (Royaume-Uni)', 'gb'),
    ('es-es', 'es', 'Castilian Spanish', 'Espagnol (Espagne)', 'es'),
    ('es-419', 'es', 'Latin American Spanish', 'Espagnol (Amérique latine)', 'mx'),
    ('pt-pt', 'pt', 'European Portuguese', 'Portugais (Portugal)', 'pt'),
    ('pt-br', 'pt', 'Brazilian Portuguese', 'Portugais (Brésil)', 'br'),
    ('nl-be', 'nl', 'Flemish', 'Flamand', 'be'),
    ('zh-tw', 'zh', 'Taiwanese Mandarin', 'Mandarin (Taïwan)', 'tw');
)sql",
    // 3: sort keys and full-text index
    R"sql(
-- Sort keys and the full-text index; the data step fills both for existing works.
ALTER TABLE work ADD COLUMN sort_title TEXT NOT NULL DEFAULT '';
ALTER TABLE work_title ADD COLUMN sort_title TEXT NOT NULL DEFAULT '';
-- An INTEGER PRIMARY KEY survives VACUUM; the implicit rowid of work does not.
CREATE TABLE work_search_doc (
    doc_id  INTEGER PRIMARY KEY,
    work_id TEXT NOT NULL UNIQUE REFERENCES work (id) ON DELETE CASCADE
) STRICT;
CREATE VIRTUAL TABLE work_search USING fts5(
    content,
    tokenize = 'unicode61 remove_diacritics 2',
    prefix = '2 3'
);
)sql",
    // 4: artwork
    R"sql(
-- Images used by works and editions; the files live in the image store.
CREATE TABLE artwork (
    id            TEXT PRIMARY KEY,
    work_id       TEXT REFERENCES work (id),
    edition_id    TEXT REFERENCES edition (id),
    role          TEXT NOT NULL CHECK (role IN ('poster', 'backdrop', 'cover_front', 'cover_back', 'disc', 'other')),
    sha256        TEXT NOT NULL,
    ext           TEXT NOT NULL,
    width         INTEGER NOT NULL,
    height        INTEGER NOT NULL,
    original_name TEXT,
    source        TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'tmdb')),
    crop_x        REAL,
    crop_y        REAL,
    crop_w        REAL,
    crop_h        REAL,
    is_primary    INTEGER NOT NULL DEFAULT 0 CHECK (is_primary IN (0, 1)),
    position      INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted_at    INTEGER,
    CHECK ((work_id IS NULL) <> (edition_id IS NULL)),
    CHECK ((crop_x IS NULL AND crop_y IS NULL AND crop_w IS NULL AND crop_h IS NULL)
        OR (crop_x IS NOT NULL AND crop_y IS NOT NULL AND crop_w IS NOT NULL AND crop_h IS NOT NULL))
) STRICT;
CREATE INDEX artwork_work ON artwork (work_id);
CREATE INDEX artwork_edition ON artwork (edition_id);
CREATE INDEX artwork_sha ON artwork (sha256);
CREATE UNIQUE INDEX artwork_primary_work ON artwork (work_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND work_id IS NOT NULL;
CREATE UNIQUE INDEX artwork_primary_edition ON artwork (edition_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND edition_id IS NOT NULL;
)sql",
    // 5: facet indexes
    R"sql(
-- Facet indexes.
CREATE INDEX video_track_resolution ON video_track (resolution);
CREATE INDEX audio_track_object_format ON audio_track (object_format) WHERE object_format IS NOT NULL;
CREATE INDEX edition_country ON edition (country);
)sql",
    // 6: import snapshots
    R"sql(
-- The base of the three-way merge of the next refresh from a source.
CREATE TABLE import_snapshot (
    work_id    TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    provider   TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    payload    TEXT NOT NULL,
    PRIMARY KEY (work_id, provider)
) STRICT, WITHOUT ROWID;
)sql",
    // 7: more imported data
    R"sql(
-- More imported data.
ALTER TABLE genre ADD COLUMN tmdb_id INTEGER;
CREATE UNIQUE INDEX genre_tmdb ON genre (tmdb_id) WHERE tmdb_id IS NOT NULL;
ALTER TABLE person ADD COLUMN tmdb_id INTEGER;
CREATE UNIQUE INDEX person_tmdb ON person (tmdb_id) WHERE tmdb_id IS NOT NULL;
ALTER TABLE work ADD COLUMN certification TEXT;
ALTER TABLE work ADD COLUMN certification_country TEXT;
ALTER TABLE work ADD COLUMN release_date TEXT;
ALTER TABLE work ADD COLUMN release_country TEXT;
ALTER TABLE work ADD COLUMN trailer_url TEXT;
CREATE TABLE work_country (
    work_id  TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    country  TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (work_id, country)
) STRICT, WITHOUT ROWID;
CREATE INDEX work_country_country ON work_country (country);
-- Keyed by position: one studio may appear twice.
CREATE TABLE work_studio (
    work_id  TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    name     TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (work_id, position)
) STRICT, WITHOUT ROWID;
)sql",
    // 8: duplicate detection
    R"sql(
-- Duplicate detection compares the sort keys of live works.
CREATE INDEX work_sort_title ON work (sort_title) WHERE deleted_at IS NULL;
CREATE INDEX work_title_sort_title ON work_title (sort_title);
)sql",
    // 9: series
    R"sql(
-- Series: every work knows its top-level ancestor.
ALTER TABLE work ADD COLUMN root_id TEXT;
UPDATE work SET root_id = id WHERE parent_id IS NULL;
UPDATE work SET root_id = parent_id
 WHERE root_id IS NULL
   AND (SELECT p.parent_id FROM work p WHERE p.id = work.parent_id) IS NULL;
UPDATE work SET root_id = (SELECT p.root_id FROM work p WHERE p.id = work.parent_id)
 WHERE root_id IS NULL;
CREATE INDEX work_root ON work (root_id);
CREATE TABLE disc_content (
    disc_id  TEXT NOT NULL REFERENCES disc (id) ON DELETE CASCADE,
    work_id  TEXT NOT NULL REFERENCES work (id),
    position INTEGER NOT NULL,
    PRIMARY KEY (disc_id, work_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX disc_content_work ON disc_content (work_id);
CREATE TABLE file_content (
    file_id  TEXT NOT NULL REFERENCES media_file (id) ON DELETE CASCADE,
    work_id  TEXT NOT NULL REFERENCES work (id),
    position INTEGER NOT NULL,
    PRIMARY KEY (file_id, work_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX file_content_work ON file_content (work_id);
)sql",
    // 10: series creators
    R"sql(
-- Series creators: the role list gains "creator".
CREATE TABLE credit_new (
    id        TEXT PRIMARY KEY,
    work_id   TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    person_id TEXT NOT NULL REFERENCES person (id),
    role      TEXT NOT NULL CHECK (role IN ('cast', 'creator', 'director', 'writer', 'producer', 'composer',
                                            'cinematographer', 'editor')),
    character TEXT,
    position  INTEGER NOT NULL
) STRICT;
INSERT INTO credit_new (id, work_id, person_id, role, character, position)
    SELECT id, work_id, person_id, role, character, position FROM credit;
DROP TABLE credit;
ALTER TABLE credit_new RENAME TO credit;
CREATE INDEX credit_work ON credit (work_id);
CREATE INDEX credit_person ON credit (person_id);
)sql",
    // 11: links
    R"sql(
-- Links: any number per work, "other" with a label.
CREATE TABLE external_id_new (
    work_id  TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    provider TEXT NOT NULL,
    value    TEXT NOT NULL,
    label    TEXT,
    PRIMARY KEY (work_id, position)
) STRICT, WITHOUT ROWID;
INSERT INTO external_id_new (work_id, position, provider, value, label)
    SELECT work_id, row_number() OVER (PARTITION BY work_id ORDER BY provider) - 1, provider, value, NULL
      FROM external_id;
DROP TABLE external_id;
ALTER TABLE external_id_new RENAME TO external_id;
-- One link per site; "other" may repeat.
CREATE UNIQUE INDEX external_id_provider ON external_id (work_id, provider) WHERE provider <> 'other';
-- Not unique: two works with one identifier are reported as duplicates, never refused.
CREATE INDEX external_id_lookup ON external_id (provider, value);
CREATE TABLE edition_external_id (
    edition_id TEXT NOT NULL REFERENCES edition (id) ON DELETE CASCADE,
    position   INTEGER NOT NULL,
    provider   TEXT NOT NULL,
    value      TEXT NOT NULL,
    label      TEXT,
    PRIMARY KEY (edition_id, position)
) STRICT, WITHOUT ROWID;
CREATE UNIQUE INDEX edition_external_id_provider ON edition_external_id (edition_id, provider)
    WHERE provider <> 'other';
)sql",
    // 12: aspect ratio of a work
    R"sql(
ALTER TABLE work ADD COLUMN aspect_ratio TEXT;
)sql",
    // 13: several discs
    R"sql(
-- Several discs: tracks say which disc they are on.
ALTER TABLE disc ADD COLUMN medium TEXT;
ALTER TABLE video_track ADD COLUMN disc_id TEXT REFERENCES disc (id) ON DELETE SET NULL;
ALTER TABLE audio_track ADD COLUMN disc_id TEXT REFERENCES disc (id) ON DELETE SET NULL;
ALTER TABLE subtitle_track ADD COLUMN disc_id TEXT REFERENCES disc (id) ON DELETE SET NULL;
CREATE INDEX video_track_disc ON video_track (disc_id);
CREATE INDEX audio_track_disc ON audio_track (disc_id);
CREATE INDEX subtitle_track_disc ON subtitle_track (disc_id);
-- Only an edition with exactly one disc says which disc its tracks are on.
UPDATE video_track SET disc_id = (SELECT d.id FROM disc d WHERE d.edition_id = video_track.edition_id)
 WHERE (SELECT count(*) FROM disc d WHERE d.edition_id = video_track.edition_id) = 1;
UPDATE audio_track SET disc_id = (SELECT d.id FROM disc d WHERE d.edition_id = audio_track.edition_id)
 WHERE (SELECT count(*) FROM disc d WHERE d.edition_id = audio_track.edition_id) = 1;
UPDATE subtitle_track SET disc_id = (SELECT d.id FROM disc d WHERE d.edition_id = subtitle_track.edition_id)
 WHERE (SELECT count(*) FROM disc d WHERE d.edition_id = subtitle_track.edition_id) = 1;
)sql",
    // 14: collector data
    R"sql(
-- Collector data, ratings and the diary.
ALTER TABLE edition ADD COLUMN lent_on TEXT;
ALTER TABLE edition ADD COLUMN purchase_date TEXT;
ALTER TABLE edition ADD COLUMN purchase_price_cents INTEGER CHECK (purchase_price_cents >= 0);
ALTER TABLE edition ADD COLUMN currency TEXT;
ALTER TABLE edition ADD COLUMN store TEXT;
-- packaging and condition codes are checked by the application, so a new code needs no rebuild
ALTER TABLE edition ADD COLUMN packaging TEXT;
ALTER TABLE edition ADD COLUMN slipcover INTEGER NOT NULL DEFAULT 0 CHECK (slipcover IN (0, 1));
ALTER TABLE edition ADD COLUMN copy_number TEXT;
ALTER TABLE edition ADD COLUMN condition TEXT;
ALTER TABLE edition ADD COLUMN location TEXT;
CREATE INDEX edition_packaging ON edition (packaging);
CREATE INDEX edition_location ON edition (location);
ALTER TABLE work ADD COLUMN personal_rating INTEGER CHECK (personal_rating BETWEEN 1 AND 10);
CREATE TABLE viewing (
    id         TEXT PRIMARY KEY,
    work_id    TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    watched_on TEXT,
    edition_id TEXT REFERENCES edition (id) ON DELETE SET NULL,
    rating     INTEGER CHECK (rating BETWEEN 1 AND 10),
    notes      TEXT,
    position   INTEGER NOT NULL
) STRICT;
CREATE INDEX viewing_work ON viewing (work_id);
-- The diary: latest first, undated last, a page at a time.
CREATE INDEX viewing_diary ON viewing (watched_on DESC, position DESC, id DESC);
-- The few deleted works, whose viewings the diary leaves out.
CREATE INDEX work_deleted ON work (id) WHERE deleted_at IS NOT NULL;
)sql",
    // 15: editions on the shelf
    R"sql(
ALTER TABLE edition ADD COLUMN on_shelf INTEGER NOT NULL DEFAULT 1 CHECK (on_shelf IN (0, 1));
)sql",
    // 16: works outside the collection
    R"sql(
ALTER TABLE work ADD COLUMN outside_collection INTEGER NOT NULL DEFAULT 0 CHECK (outside_collection IN (0, 1));
)sql",
    // 17: liked works
    R"sql(
ALTER TABLE work ADD COLUMN liked INTEGER NOT NULL DEFAULT 0 CHECK (liked IN (0, 1));
)sql",
    // 18: watchlist
    R"sql(
CREATE TABLE watchlist (
    work_id    TEXT PRIMARY KEY REFERENCES work (id) ON DELETE CASCADE,
    edition_id TEXT REFERENCES edition (id) ON DELETE SET NULL,
    added_on   TEXT NOT NULL
) STRICT;
)sql",
    // 19: watchlist order
    R"sql(
-- Existing entries keep the order they were written in and stay older than any real time.
ALTER TABLE watchlist ADD COLUMN added_at INTEGER NOT NULL DEFAULT 0;
UPDATE watchlist SET added_at = rowid;
)sql",
    // 20: edition positions
    R"sql(
-- Existing editions keep their order, oldest first; deleted ones are numbered too.
ALTER TABLE edition ADD COLUMN position INTEGER NOT NULL DEFAULT 0;
UPDATE edition SET position = numbered.n
  FROM (SELECT id, row_number() OVER (ORDER BY created_at, id) AS n FROM edition) AS numbered
 WHERE numbered.id = edition.id;
)sql",
    // 21: merged genres
    R"sql(
-- Merged genres lead to the genre kept, so that an import does not bring them back.
CREATE TABLE genre_alias (
    genre_id TEXT NOT NULL REFERENCES genre (id),
    name     TEXT NOT NULL,
    tmdb_id  INTEGER
) STRICT;
CREATE INDEX genre_alias_genre ON genre_alias (genre_id);
CREATE INDEX genre_alias_name ON genre_alias (name COLLATE NOCASE);
CREATE UNIQUE INDEX genre_alias_tmdb ON genre_alias (tmdb_id) WHERE tmdb_id IS NOT NULL;
)sql",
    // 22: language as free text
    R"sql(
ALTER TABLE work ADD COLUMN original_language_text TEXT;
)sql",
    // 23: audio description and commentary subtitles
    R"sql(
ALTER TABLE audio_track ADD COLUMN is_audio_description INTEGER NOT NULL DEFAULT 0
    CHECK (is_audio_description IN (0, 1));
ALTER TABLE subtitle_track ADD COLUMN is_commentary INTEGER NOT NULL DEFAULT 0 CHECK (is_commentary IN (0, 1));
)sql",
    // 24: 3D video
    R"sql(
ALTER TABLE video_track ADD COLUMN is_3d INTEGER NOT NULL DEFAULT 0 CHECK (is_3d IN (0, 1));
CREATE INDEX video_track_3d ON video_track (edition_id) WHERE is_3d = 1;
)sql",
    // 25: edition form
    R"sql(
-- Edition form; the data step reads it out of the older medium words.
ALTER TABLE edition ADD COLUMN form TEXT
    CHECK (form IN ('original', 'burned_copy', 'iso', 'disc_folder', 'remux', 'custom_remux', 'encode'));
CREATE INDEX edition_form ON edition (form);
)sql",
    // 26: edition rebuilt
    R"sql(
-- Runs with foreign keys off: dropping the old table with them on would delete every disc, track,
-- file and item of every edition.
UPDATE edition SET ownership = 'owned', nature = 'digital' WHERE ownership = 'digital_only';
CREATE TABLE edition_new (
    id                   TEXT PRIMARY KEY,
    label                TEXT,
    medium               TEXT NOT NULL,
    nature               TEXT NOT NULL CHECK (nature IN ('physical', 'digital')),
    ownership            TEXT NOT NULL DEFAULT 'owned' CHECK (ownership IN ('owned', 'wishlist', 'lent', 'sold')),
    lent_to              TEXT,
    publisher            TEXT,
    country              TEXT,
    release_date         TEXT,
    ean_upc              TEXT,
    derived_from_id      TEXT REFERENCES edition (id) ON DELETE SET NULL,
    bonus_text           TEXT,
    notes                TEXT,
    created_at           INTEGER NOT NULL,
    updated_at           INTEGER NOT NULL,
    deleted_at           INTEGER,
    lent_on              TEXT,
    purchase_date        TEXT,
    purchase_price_cents INTEGER CHECK (purchase_price_cents >= 0),
    currency             TEXT,
    store                TEXT,
    packaging            TEXT,
    slipcover            INTEGER NOT NULL DEFAULT 0 CHECK (slipcover IN (0, 1)),
    copy_number          TEXT,
    condition            TEXT,
    location             TEXT,
    on_shelf             INTEGER NOT NULL DEFAULT 1 CHECK (on_shelf IN (0, 1)),
    position             INTEGER NOT NULL DEFAULT 0,
    form                 TEXT CHECK (form IN ('original', 'burned_copy', 'iso', 'disc_folder', 'remux',
                                              'custom_remux', 'encode'))
) STRICT;
INSERT INTO edition_new (id, label, medium, nature, ownership, lent_to, publisher, country, release_date,
                         ean_upc, derived_from_id, bonus_text, notes, created_at, updated_at, deleted_at,
                         lent_on, purchase_date, purchase_price_cents, currency, store, packaging, slipcover,
                         copy_number, condition, location, on_shelf, position, form)
    SELECT id, label, medium, nature, ownership, lent_to, publisher, country, release_date,
           ean_upc, derived_from_id, bonus_text, notes, created_at, updated_at, deleted_at,
           lent_on, purchase_date, purchase_price_cents, currency, store, packaging, slipcover,
           copy_number, condition, location, on_shelf, position, form
      FROM edition;
DROP TABLE edition;
ALTER TABLE edition_new RENAME TO edition;
CREATE INDEX edition_medium ON edition (medium);
CREATE INDEX edition_ownership ON edition (ownership);
CREATE INDEX edition_ean ON edition (ean_upc);
CREATE INDEX edition_country ON edition (country);
CREATE INDEX edition_packaging ON edition (packaging);
CREATE INDEX edition_location ON edition (location);
CREATE INDEX edition_form ON edition (form);
-- The publisher filter, lists and suggestions read this index alone.
CREATE INDEX edition_publisher ON edition (publisher, deleted_at);
)sql",
    // 27: files of a disc
    R"sql(
-- The disc a file is the image of.
ALTER TABLE media_file ADD COLUMN disc_id TEXT REFERENCES disc (id) ON DELETE SET NULL;
CREATE INDEX media_file_disc ON media_file (disc_id);
)sql",
    // 28: 3D format
    R"sql(
ALTER TABLE video_track ADD COLUMN format_3d TEXT;
)sql",
    // 29: search by people, studios and publishers
    R"sql(
-- Search by people, studios and publishers.
INSERT INTO work_search_doc (work_id)
    SELECT id FROM work WHERE id NOT IN (SELECT work_id FROM work_search_doc);
DROP TABLE work_search;
CREATE VIRTUAL TABLE work_search USING fts5(
    content,
    publishers,
    tokenize = 'unicode61 remove_diacritics 2',
    prefix = '2 3'
);
INSERT INTO work_search (rowid, content, publishers)
    SELECT d.doc_id,
           w.original_title
           || coalesce(char(10) || (SELECT group_concat(t.title, char(10)) FROM work_title t
                                     WHERE t.work_id = w.id), '')
           || coalesce(char(10) || w.year, '')
           || coalesce(char(10) || (SELECT group_concat(p.name, char(10)) FROM credit c
                                      JOIN person p ON p.id = c.person_id
                                     WHERE c.work_id = w.id), '')
           || coalesce(char(10) || (SELECT group_concat(s.name, char(10)) FROM work_studio s
                                     WHERE s.work_id = w.id), ''),
           coalesce((SELECT group_concat(publisher, char(10))
                       FROM (SELECT DISTINCT e.publisher
                               FROM edition e
                               JOIN edition_item i ON i.edition_id = e.id
                               JOIN work iw ON iw.id = i.work_id
                              WHERE iw.root_id = w.id AND e.deleted_at IS NULL AND e.publisher IS NOT NULL)),
                    '')
      FROM work w
      JOIN work_search_doc d ON d.work_id = w.id
     WHERE w.deleted_at IS NULL;
)sql",
    // 30: edition position index
    R"sql(
-- A new edition reads the largest position without scanning the table.
CREATE INDEX edition_position ON edition (position);
)sql",
    // 31: links to deleted editions
    R"sql(
-- An edition made from a deleted one could not be saved nor imported from an export.
UPDATE edition SET derived_from_id = NULL
 WHERE derived_from_id IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL);
)sql",
    // 32: languages and releases
    R"sql(
-- Languages and releases as lists; the data step moves the release dates.
CREATE TABLE work_language (
    work_id       TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    language_code TEXT NOT NULL REFERENCES language (code),
    position      INTEGER NOT NULL,
    PRIMARY KEY (work_id, language_code)
) STRICT;
CREATE INDEX work_language_code ON work_language (language_code);
CREATE TABLE work_release (
    id          TEXT PRIMARY KEY,
    work_id     TEXT NOT NULL REFERENCES work (id) ON DELETE CASCADE,
    released_on TEXT NOT NULL,
    country     TEXT,
    kind        TEXT CHECK (kind IN ('premiere', 'limited', 'theatrical', 'digital', 'physical', 'tv')),
    note        TEXT,
    position    INTEGER NOT NULL
) STRICT;
CREATE INDEX work_release_work ON work_release (work_id);
INSERT INTO work_language (work_id, language_code, position)
    SELECT id, original_language, 0 FROM work WHERE original_language IS NOT NULL;
)sql",
    // 33: release columns
    R"sql(
-- Release columns: an episode keeps its date as its air date; the rest moved to work_release.
ALTER TABLE work RENAME COLUMN release_date TO air_date;
UPDATE work SET air_date = NULL WHERE kind <> 'episode';
ALTER TABLE work DROP COLUMN release_country;
-- The column stays: dropping a column that a foreign key names would mean rebuilding work.
UPDATE work SET original_language = NULL;
-- Stored source records: one "release" becomes the list "releases". Text that is not JSON stays.
UPDATE import_snapshot
   SET payload = json_remove(
           json_set(payload, '$.releases',
                    CASE WHEN json_type(payload, '$.release') = 'object'
                         THEN json_array(json(json_extract(payload, '$.release')))
                         ELSE json_array() END),
           '$.release')
 WHERE CASE WHEN json_valid(payload) THEN json_type(payload, '$.release') END IS NOT NULL;
)sql",
    // 34: main title
    R"sql(
ALTER TABLE work ADD COLUMN main_title TEXT;
)sql",
    // 35: secondary titles
    R"sql(
ALTER TABLE work ADD COLUMN secondary_titles TEXT;
)sql",
    // 36: cuts on discs
    R"sql(
-- The cuts of a work on a disc; a cut removed from the work leaves the discs that had it.
CREATE TABLE disc_cut (
    disc_id  TEXT NOT NULL REFERENCES disc (id) ON DELETE CASCADE,
    cut_id   TEXT NOT NULL REFERENCES cut (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (disc_id, cut_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX disc_cut_cut ON disc_cut (cut_id);
)sql",
    // 37: source identifiers
    R"sql(
-- Identifiers at any metadata source, not only one.
CREATE TABLE person_source_id (
    person_id TEXT NOT NULL REFERENCES person (id),
    source    TEXT NOT NULL,
    value     TEXT NOT NULL,
    PRIMARY KEY (person_id, source)
) STRICT, WITHOUT ROWID;
CREATE UNIQUE INDEX person_source_id_value ON person_source_id (source, value);
CREATE TABLE genre_source_id (
    genre_id TEXT NOT NULL REFERENCES genre (id),
    source   TEXT NOT NULL,
    value    TEXT NOT NULL,
    PRIMARY KEY (genre_id, source)
) STRICT, WITHOUT ROWID;
CREATE UNIQUE INDEX genre_source_id_value ON genre_source_id (source, value);
INSERT INTO person_source_id (person_id, source, value)
    SELECT id, 'tmdb', CAST(tmdb_id AS TEXT) FROM person WHERE tmdb_id IS NOT NULL;
INSERT INTO genre_source_id (genre_id, source, value)
    SELECT id, 'tmdb', CAST(tmdb_id AS TEXT) FROM genre WHERE tmdb_id IS NOT NULL;
ALTER TABLE genre_alias ADD COLUMN source TEXT;
ALTER TABLE genre_alias ADD COLUMN value TEXT;
UPDATE genre_alias SET source = 'tmdb', value = CAST(tmdb_id AS TEXT) WHERE tmdb_id IS NOT NULL;
CREATE UNIQUE INDEX genre_alias_value ON genre_alias (source, value) WHERE value IS NOT NULL;
DROP INDEX genre_alias_tmdb;
ALTER TABLE genre_alias DROP COLUMN tmdb_id;
DROP INDEX genre_tmdb;
ALTER TABLE genre DROP COLUMN tmdb_id;
DROP INDEX person_tmdb;
ALTER TABLE person DROP COLUMN tmdb_id;
)sql",
    // 38: images from any source
    R"sql(
-- Images from any source.
CREATE TABLE artwork_new (
    id            TEXT PRIMARY KEY,
    work_id       TEXT REFERENCES work (id),
    edition_id    TEXT REFERENCES edition (id),
    role          TEXT NOT NULL CHECK (role IN ('poster', 'backdrop', 'cover_front', 'cover_back', 'disc', 'other')),
    sha256        TEXT NOT NULL,
    ext           TEXT NOT NULL,
    width         INTEGER NOT NULL,
    height        INTEGER NOT NULL,
    original_name TEXT,
    source        TEXT NOT NULL DEFAULT 'user' CHECK (source <> ''),
    crop_x        REAL,
    crop_y        REAL,
    crop_w        REAL,
    crop_h        REAL,
    is_primary    INTEGER NOT NULL DEFAULT 0 CHECK (is_primary IN (0, 1)),
    position      INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted_at    INTEGER,
    CHECK ((work_id IS NULL) <> (edition_id IS NULL)),
    CHECK ((crop_x IS NULL AND crop_y IS NULL AND crop_w IS NULL AND crop_h IS NULL)
        OR (crop_x IS NOT NULL AND crop_y IS NOT NULL AND crop_w IS NOT NULL AND crop_h IS NOT NULL))
) STRICT;
INSERT INTO artwork_new (id, work_id, edition_id, role, sha256, ext, width, height, original_name, source,
                         crop_x, crop_y, crop_w, crop_h, is_primary, position, created_at, updated_at, deleted_at)
    SELECT id, work_id, edition_id, role, sha256, ext, width, height, original_name, source,
           crop_x, crop_y, crop_w, crop_h, is_primary, position, created_at, updated_at, deleted_at
      FROM artwork;
DROP TABLE artwork;
ALTER TABLE artwork_new RENAME TO artwork;
CREATE INDEX artwork_work ON artwork (work_id);
CREATE INDEX artwork_edition ON artwork (edition_id);
CREATE INDEX artwork_sha ON artwork (sha256);
CREATE UNIQUE INDEX artwork_primary_work ON artwork (work_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND work_id IS NOT NULL;
CREATE UNIQUE INDEX artwork_primary_edition ON artwork (edition_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND edition_id IS NOT NULL;
)sql",
    // 39: one remux
    R"sql(
-- One remux: the CHECK keeps the old word, nothing writes it any more.
UPDATE edition SET form = 'remux' WHERE form = 'custom_remux';
)sql",
    // 40: mat and more roles
    R"sql(
-- Mats and more roles.
CREATE TABLE artwork_new (
    id            TEXT PRIMARY KEY,
    work_id       TEXT REFERENCES work (id),
    edition_id    TEXT REFERENCES edition (id),
    role          TEXT NOT NULL CHECK (role IN ('poster', 'backdrop', 'cover_front', 'cover_back', 'slipcover',
                                                'slipcover_back', 'disc', 'overview', 'other')),
    sha256        TEXT NOT NULL,
    ext           TEXT NOT NULL,
    width         INTEGER NOT NULL,
    height        INTEGER NOT NULL,
    original_name TEXT,
    source        TEXT NOT NULL DEFAULT 'user' CHECK (source <> ''),
    crop_x        REAL,
    crop_y        REAL,
    crop_w        REAL,
    crop_h        REAL,
    mat_width     INTEGER CHECK (mat_width BETWEEN 1 AND 100),
    mat_color     TEXT CHECK (mat_color GLOB '#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]'),
    is_primary    INTEGER NOT NULL DEFAULT 0 CHECK (is_primary IN (0, 1)),
    position      INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL,
    deleted_at    INTEGER,
    CHECK ((work_id IS NULL) <> (edition_id IS NULL)),
    CHECK ((crop_x IS NULL AND crop_y IS NULL AND crop_w IS NULL AND crop_h IS NULL)
        OR (crop_x IS NOT NULL AND crop_y IS NOT NULL AND crop_w IS NOT NULL AND crop_h IS NOT NULL)),
    CHECK (mat_color IS NULL OR mat_width IS NOT NULL)
) STRICT;
INSERT INTO artwork_new (id, work_id, edition_id, role, sha256, ext, width, height, original_name, source,
                         crop_x, crop_y, crop_w, crop_h, mat_width, mat_color, is_primary, position,
                         created_at, updated_at, deleted_at)
    SELECT id, work_id, edition_id, role, sha256, ext, width, height, original_name, source,
           crop_x, crop_y, crop_w, crop_h, NULL, NULL, is_primary, position,
           created_at, updated_at, deleted_at
      FROM artwork;
DROP TABLE artwork;
ALTER TABLE artwork_new RENAME TO artwork;
CREATE INDEX artwork_work ON artwork (work_id);
CREATE INDEX artwork_edition ON artwork (edition_id);
CREATE INDEX artwork_sha ON artwork (sha256);
CREATE UNIQUE INDEX artwork_primary_work ON artwork (work_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND work_id IS NOT NULL;
CREATE UNIQUE INDEX artwork_primary_edition ON artwork (edition_id)
    WHERE is_primary = 1 AND deleted_at IS NULL AND edition_id IS NOT NULL;
)sql",
    // 41: sync
    R"sql(
-- Sync. The change-noting triggers are made at every opening, not here.
CREATE TABLE sync_state (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
) STRICT, WITHOUT ROWID;
CREATE TABLE sync_unit (
    kind       TEXT NOT NULL,
    id         TEXT NOT NULL,
    changed_at INTEGER NOT NULL,
    PRIMARY KEY (kind, id)
) STRICT, WITHOUT ROWID;
CREATE TABLE sync_base (
    kind  TEXT NOT NULL,
    id    TEXT NOT NULL,
    state BLOB NOT NULL,
    PRIMARY KEY (kind, id)
) STRICT;
CREATE TABLE sync_pending (
    kind   TEXT NOT NULL,
    id     TEXT NOT NULL,
    before TEXT,
    PRIMARY KEY (kind, id)
) STRICT;
CREATE TABLE sync_outbox (
    seq  INTEGER PRIMARY KEY,
    data BLOB NOT NULL
) STRICT;
CREATE TABLE sync_image (
    file TEXT PRIMARY KEY
) STRICT, WITHOUT ROWID;
CREATE TABLE sync_log (
    id     INTEGER PRIMARY KEY,
    at     INTEGER NOT NULL,
    event  TEXT NOT NULL,
    kind   TEXT NOT NULL,
    unit   TEXT NOT NULL,
    detail TEXT NOT NULL
) STRICT;
)sql",
    // 42: sort-as title
    R"sql(
ALTER TABLE work ADD COLUMN sort_as TEXT;
ALTER TABLE work ADD COLUMN sort_as_key TEXT;
)sql",
    // 43: category tree
    R"sql(
-- Category tree: a name is now unique only among the children of one parent.
ALTER TABLE category ADD COLUMN parent_id TEXT REFERENCES category (id);
CREATE INDEX category_parent ON category (parent_id);
DROP INDEX category_name;
)sql",
    // 44: indexes for the references a purge clears
    R"sql(
-- Deleting an edition, its files or a cut sets these references to NULL; without an index each one
-- is a whole-table scan.
CREATE INDEX viewing_edition ON viewing (edition_id);
CREATE INDEX watchlist_edition ON watchlist (edition_id);
CREATE INDEX edition_derived_from ON edition (derived_from_id);
CREATE INDEX video_track_file ON video_track (media_file_id);
CREATE INDEX audio_track_file ON audio_track (media_file_id);
CREATE INDEX subtitle_track_file ON subtitle_track (media_file_id);
CREATE INDEX edition_item_cut ON edition_item (cut_id);
CREATE INDEX media_file_cut ON media_file (cut_id);
)sql",
    // 45: the uses of the suggestion lists' values
    R"sql(
-- Derived from the editions, works and the rows below them; kept by triggers made at every opening,
-- which count every value afresh when they are made.
CREATE TABLE value_count (
    source TEXT NOT NULL,
    value  TEXT NOT NULL,
    uses   INTEGER NOT NULL,
    PRIMARY KEY (source, value)
) STRICT, WITHOUT ROWID;
)sql",
};

} // namespace catalog_core::db
