#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the old-version database dumps the upgrade tests load (vNN.sql in this folder).

Each dump is the schema as the builds of version NN left it (tables grown by ALTER, so column
order follows history, not the current CREATE texts), a few rows, and PRAGMA user_version = NN.
Every dump is applied to a scratch database before it is written, so a broken one is caught here.

Run: /usr/bin/python3 tests/data/ladder/build_fixtures.py
"""
import os
import re
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))

REC_REF = "INTEGER REFERENCES records(id) ON DELETE SET NULL"

# Shapes after the rebuild of version 11 (no owner_id; it comes back at version 13).
V11_SHAPES = {
    "prescriptions": f"""id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, name TEXT NOT NULL,
        name_normalized TEXT, dose TEXT NOT NULL DEFAULT '', dose_normalized TEXT NOT NULL DEFAULT '',
        dose_amount TEXT NOT NULL DEFAULT '', dose_unit TEXT NOT NULL DEFAULT '', frequency TEXT NOT NULL DEFAULT '',
        route TEXT NOT NULL DEFAULT '', indication TEXT NOT NULL DEFAULT '', prescriber TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL DEFAULT 'active', end_date TEXT, dedup_hash TEXT, medical_date TEXT,
        extracted_at TEXT NOT NULL""",
    "lab_results": f"""id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, test TEXT NOT NULL,
        test_normalized TEXT, loinc_code TEXT, value TEXT NOT NULL DEFAULT '', value_numeric REAL,
        unit TEXT NOT NULL DEFAULT '', reference_range TEXT NOT NULL DEFAULT '', reference_low TEXT NOT NULL DEFAULT '',
        reference_high TEXT NOT NULL DEFAULT '', flag TEXT NOT NULL DEFAULT 'unknown', category TEXT NOT NULL DEFAULT '',
        dedup_hash TEXT, medical_date TEXT, extracted_at TEXT NOT NULL""",
    "diagnoses": f"""id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, description TEXT NOT NULL,
        description_normalized TEXT, providers TEXT NOT NULL DEFAULT '[]', status TEXT NOT NULL DEFAULT 'active',
        icd10_hint TEXT, dedup_hash TEXT, medical_date TEXT, extracted_at TEXT NOT NULL""",
    "clinical_notes": f"""id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, summary TEXT NOT NULL DEFAULT '',
        summary_norm TEXT, doctor_name TEXT NOT NULL DEFAULT '', facility_name TEXT NOT NULL DEFAULT '',
        key_findings TEXT NOT NULL DEFAULT '[]', follow_up TEXT NOT NULL DEFAULT '', dedup_hash TEXT,
        medical_date TEXT, extracted_at TEXT NOT NULL""",
}


def add(table, *columns):
    return [f"ALTER TABLE {table} ADD COLUMN {c}" for c in columns]


HISTORY = {
    1: ["CREATE TABLE transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, transcript TEXT NOT NULL, created_at TEXT NOT NULL)"],
    2: ["CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, title TEXT NOT NULL, "
        "source_text TEXT NOT NULL, file_path TEXT, created_at TEXT NOT NULL)"],
    3: ["CREATE VIRTUAL TABLE records_fts USING fts5(title, source_text, content='records', content_rowid='id')",
        "CREATE VIRTUAL TABLE transcripts_fts USING fts5(transcript, content='transcripts', content_rowid='id')"],
    4: add("records", "summary_json TEXT"),
    5: add("records", "added_date_ts INTEGER NOT NULL DEFAULT 0") + add("transcripts", "added_date_ts INTEGER NOT NULL DEFAULT 0"),
    6: [f"CREATE TABLE prescriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, name TEXT NOT NULL, "
        "dose TEXT NOT NULL DEFAULT '', frequency TEXT NOT NULL DEFAULT '', prescriber TEXT NOT NULL DEFAULT '', "
        "medical_date TEXT, extracted_at TEXT NOT NULL)",
        f"CREATE TABLE lab_results (id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, test TEXT NOT NULL, "
        "value TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '', reference_range TEXT NOT NULL DEFAULT '', "
        "flag TEXT NOT NULL DEFAULT 'unknown', medical_date TEXT, extracted_at TEXT NOT NULL)",
        f"CREATE TABLE diagnoses (id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, description TEXT NOT NULL, "
        "providers TEXT NOT NULL DEFAULT '[]', medical_date TEXT, extracted_at TEXT NOT NULL)"],
    7: add("records", "text_hash TEXT") + add("prescriptions", "name_normalized TEXT")
       + add("lab_results", "test_normalized TEXT") + add("diagnoses", "description_normalized TEXT"),
    8: add("records", "document_type TEXT", "provider_name TEXT", "doctor_name TEXT")
       + add("prescriptions", "dose_amount TEXT NOT NULL DEFAULT ''", "dose_unit TEXT NOT NULL DEFAULT ''",
             "route TEXT NOT NULL DEFAULT ''", "indication TEXT NOT NULL DEFAULT ''",
             "status TEXT NOT NULL DEFAULT 'active'", "end_date TEXT")
       + add("lab_results", "value_numeric REAL", "reference_low TEXT NOT NULL DEFAULT ''",
             "reference_high TEXT NOT NULL DEFAULT ''", "category TEXT NOT NULL DEFAULT ''")
       + add("diagnoses", "status TEXT NOT NULL DEFAULT 'active'")
       + [f"CREATE TABLE clinical_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, record_id {REC_REF}, "
          "summary TEXT NOT NULL DEFAULT '', summary_norm TEXT, doctor_name TEXT NOT NULL DEFAULT '', "
          "facility_name TEXT NOT NULL DEFAULT '', key_findings TEXT NOT NULL DEFAULT '[]', "
          "follow_up TEXT NOT NULL DEFAULT '', medical_date TEXT, extracted_at TEXT NOT NULL)"],
    9: add("lab_results", "loinc_code TEXT") + add("diagnoses", "icd10_hint TEXT")
       + add("prescriptions", "dose_normalized TEXT NOT NULL DEFAULT ''"),
    10: [s for t in ("prescriptions", "lab_results", "diagnoses", "clinical_notes") for s in add(t, "dedup_hash TEXT")],
    # The tables are still empty when the history runs, so the rebuild is a drop and create.
    11: [s for t, shape in V11_SHAPES.items() for s in (f"DROP TABLE {t}", f"CREATE TABLE {t} ({shape})")],
    12: [f"CREATE TABLE immunizations (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id TEXT NOT NULL DEFAULT '', "
         f"record_id {REC_REF}, vaccine TEXT NOT NULL, lot_number TEXT NOT NULL DEFAULT '', route TEXT NOT NULL DEFAULT '', "
         "site TEXT NOT NULL DEFAULT '', manufacturer TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'completed', "
         "dedup_hash TEXT, medical_date TEXT, extracted_at TEXT NOT NULL)",
         f"CREATE TABLE allergies (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id TEXT NOT NULL DEFAULT '', "
         f"record_id {REC_REF}, substance TEXT NOT NULL, reaction TEXT NOT NULL DEFAULT '', severity TEXT NOT NULL DEFAULT '', "
         "status TEXT NOT NULL DEFAULT 'active', type TEXT NOT NULL DEFAULT 'allergy', category TEXT NOT NULL DEFAULT '', "
         "dedup_hash TEXT, medical_date TEXT, extracted_at TEXT NOT NULL)"],
    13: [s for t in ("records", "prescriptions", "lab_results", "diagnoses", "clinical_notes")
         for s in add(t, "owner_id TEXT NOT NULL DEFAULT ''")],
    14: add("records", "identity_status TEXT NOT NULL DEFAULT 'verified'", "identity_reason TEXT"),
    15: ["DROP TABLE lab_results", "DROP TABLE clinical_notes", "DROP TABLE immunizations",
         "DROP TABLE transcripts_fts", "DROP TABLE transcripts",
         "CREATE TABLE health_observations (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id TEXT NOT NULL DEFAULT '', "
         "type TEXT NOT NULL DEFAULT 'symptom', description TEXT NOT NULL, severity INTEGER, duration TEXT, "
         "triggers TEXT, event_date TEXT, reported_at TEXT NOT NULL, extracted_at TEXT NOT NULL)",
         "CREATE INDEX idx_health_obs_owner_reported ON health_observations(owner_id, reported_at DESC)"],
    16: add("health_observations", "body_location TEXT", "time_of_day TEXT", "context_env_json TEXT"),
    17: ["CREATE TABLE log_entities (id INTEGER PRIMARY KEY AUTOINCREMENT, observation_id INTEGER, kind TEXT, value TEXT)",
         "CREATE TABLE daily_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, day TEXT NOT NULL, summary TEXT)"],
    19: ["DROP TABLE log_entities", "DROP TABLE daily_logs"]
        + add("health_observations", "enrichment_status TEXT NOT NULL DEFAULT 'pending'")
        + ["CREATE INDEX idx_health_obs_status ON health_observations(enrichment_status, reported_at)"],
    20: add("health_observations", "symptom_kind TEXT", "trigger_kind TEXT"),
    21: ["CREATE TABLE language_signals (observation_id INTEGER PRIMARY KEY REFERENCES health_observations(id) "
         "ON DELETE CASCADE, overall_sentiment TEXT NOT NULL, sleep_signal TEXT, energy_signal TEXT, stress_signal TEXT, "
         "exercise_mentioned INTEGER NOT NULL DEFAULT 0, social_mentioned INTEGER NOT NULL DEFAULT 0, "
         "positive_experience INTEGER NOT NULL DEFAULT 0, primary_topic TEXT, extracted_at TEXT NOT NULL)"],
    22: ["CREATE TABLE voice_signals (observation_id INTEGER PRIMARY KEY REFERENCES health_observations(id) "
         "ON DELETE CASCADE, duration_ms INTEGER NOT NULL, word_count INTEGER NOT NULL, speech_ms INTEGER NOT NULL, "
         "words_per_sec REAL, pause_count INTEGER NOT NULL DEFAULT 0, pause_ms_total INTEGER NOT NULL DEFAULT 0, "
         "pause_ratio REAL, rms_mean REAL, rms_variability REAL, voiced_ratio REAL, f0_mean_hz REAL, "
         "f0_variability REAL, extracted_at TEXT NOT NULL)"],
    23: add("health_observations", "voice_clip_path TEXT"),
    24: ["DROP TABLE prescriptions"],
    25: ["ALTER TABLE diagnoses RENAME TO active_conditions"],
    26: ["ALTER TABLE health_observations DROP COLUMN context_env_json"],
    27: add("voice_signals", "phrase_energies TEXT"),
    28: add("language_signals", "filler_rate REAL", "negation_density REAL", "question_count INTEGER",
            "avg_sentence_length REAL", "first_person_ratio REAL", "second_person_count INTEGER", "past_tense_pct REAL",
            "present_tense_pct REAL", "future_tense_pct REAL", "planning_keyword_count INTEGER",
            "social_word_count INTEGER", "sentiment_score REAL", "positive_keyword_count INTEGER",
            "negative_keyword_count INTEGER"),
    29: add("voice_signals", "zcr_mean REAL", "spectral_centroid_mean REAL"),
    30: add("voice_signals", "f0_var_prosodic REAL", "f0_var_perturbation REAL", "cpp REAL"),
    31: add("health_observations", "uuid TEXT") + ["CREATE INDEX idx_health_obs_uuid ON health_observations(uuid)"],
    32: ["CREATE TABLE sync_outbox (uuid TEXT PRIMARY KEY, op TEXT NOT NULL DEFAULT 'upsert', queued_at TEXT NOT NULL)",
         "CREATE INDEX idx_sync_outbox_queued_at ON sync_outbox(queued_at)",
         "CREATE TABLE sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)"],
    33: add("health_observations", "voice_clip_uploaded_at TEXT", "voice_clip_bytes INTEGER")
        + ["CREATE INDEX idx_health_obs_voice_pending ON health_observations(voice_clip_uploaded_at) "
           "WHERE voice_clip_path IS NOT NULL"],
    35: add("voice_signals", "spectral_tilt REAL", "hnr REAL", "mfcc_variability REAL"),
    36: add("voice_signals", "vowel_space_area REAL", "formant_dispersion REAL", "breath_rate_per_min REAL",
            "words_per_breath_group REAL", "mean_breath_group_duration_ms REAL", "breath_group_variability REAL",
            "mean_breath_pause_duration_ms REAL"),
    37: add("voice_signals", "f0_declination_rate REAL", "rms_decay_rate REAL"),
    38: add("health_observations", "marker_ratings TEXT"),
    39: add("voice_signals", "alpha_ratio REAL", "hammarberg_index REAL", "rms_cv REAL"),
    40: add("health_observations", "frames TEXT"),
    41: add("voice_signals", "av_arousal REAL", "av_dominance REAL", "av_valence REAL", "av_valence_confidence REAL"),
    42: add("health_observations", "voice_clip_pruned_at TEXT"),
    43: add("health_observations", "user_note TEXT"),
    44: add("health_observations", "reset_exercise_id TEXT", "reset_completed_at TEXT"),
    45: add("health_observations", "utc_offset_minutes INTEGER"),
    46: add("health_observations", "intervention_qualification TEXT"),
}

OWNER = "fixtureOwner0000000000"


def obs(n, extra_cols="", extra_vals=""):
    """Check-in rows 1..n with the columns every version from 15 on has."""
    rows = []
    for i in range(1, n + 1):
        rows.append(
            f"INSERT INTO health_observations (id, owner_id, type, description, reported_at, extracted_at{extra_cols}) "
            f"VALUES ({i}, '{OWNER}', 'note', 'check-in {i}', '2025-01-0{i}T08:00:00.000Z', "
            f"'2025-01-0{i}T08:00:05.000Z'{extra_vals.format(i=i)})")
    return rows


SUMMARY = ('{"doc_date":"2024-02-28","providers":["Dr A",7],'
           '"medications":[{"name":"Lisinopril","dose":"10 MG","frequency":"daily","date":"2024-02-01"},"junk",'
           '{"name":"Metformin","dose":"500 mg / 5 mL","prescriber":"Dr B"}],'
           '"lab_results":[{"test":"Serum Sodium","value":"140","unit":"mmol/L"},42,'
           '{"test":"Serum-Sodium","value":141,"flag":"high"},{"test":"  "}],'
           '"diagnoses":["Hypertension",{"code":"E11"}]}')

VOICE_V22 = ("INSERT INTO voice_signals (observation_id, duration_ms, word_count, speech_ms, words_per_sec, "
             "pause_ratio, f0_mean_hz, f0_variability, extracted_at) "
             "VALUES ({i}, 30000, 60, 24000, 2.5, 0.2, 180.5, 12.0, '2025-01-01T08:00:05.000Z')")

SEEDS = {
    1: ["INSERT INTO transcripts (id, transcript, created_at) VALUES (1, 'slept well', '2024-03-01T10:00:00.000Z')",
        "INSERT INTO transcripts (id, transcript, created_at) VALUES (2, 'tired today', 'yesterday evening')"],
    5: ["INSERT INTO transcripts (id, transcript, created_at, added_date_ts) "
        "VALUES (1, 'slept well', '2024-03-01T10:00:00.000Z', 1709287200000)",
        "INSERT INTO records (id, type, title, source_text, created_at, summary_json, added_date_ts) "
        f"VALUES (1, 'lab', 'Panel', 'text', '2024-03-01T10:00:00.000Z', '{SUMMARY}', 1709287200000)",
        "INSERT INTO records (id, type, title, source_text, created_at, summary_json) "
        "VALUES (2, 'note', 'Broken', 'text', '2024-03-02T10:00:00.000Z', 'not json {')",
        "INSERT INTO records (id, type, title, source_text, created_at, summary_json) "
        "VALUES (3, 'note', 'List', 'text', '2024-03-03T10:00:00.000Z', '[1, 2, 3]')",
        "INSERT INTO records (id, type, title, source_text, created_at) "
        "VALUES (4, 'note', 'Plain', 'text', '2024-03-04T10:00:00.000Z')"],
    10: ["INSERT INTO records (id, type, title, source_text, created_at) VALUES (1, 'lab', 'Panel', 'text', '2024-03-01T10:00:00.000Z')",
         "INSERT INTO prescriptions (id, record_id, name, dose, frequency, prescriber, medical_date, extracted_at, "
         "name_normalized, dose_amount, dose_unit, route, indication, status, end_date, dose_normalized, dedup_hash) "
         "VALUES (1, 1, 'Lisinopril', '10 MG', 'daily', 'Dr A', '2024-02-01', '2024-03-01T10:00:00.000Z', "
         "'lisinopril', '10', 'mg', 'oral', 'bp', 'stopped', '2024-06-01', '10mg', 'rx-hash')",
         "INSERT INTO lab_results (id, record_id, test, value, unit, reference_range, flag, medical_date, extracted_at, "
         "test_normalized, value_numeric, reference_low, reference_high, category, loinc_code, dedup_hash) "
         "VALUES (1, 1, 'Serum Sodium', '140', 'mmol/L', '135-145', 'normal', '2024-02-28', '2024-03-01T10:00:00.000Z', "
         "'sodium', 140.0, '135', '145', 'chemistry', '2951-2', 'lab-hash')",
         "INSERT INTO diagnoses (id, record_id, description, providers, medical_date, extracted_at, "
         "description_normalized, status, icd10_hint, dedup_hash) "
         "VALUES (1, 1, 'Hypertension', '[\"Dr A\"]', '2024-02-28', '2024-03-01T10:00:00.000Z', "
         "'hypertension', 'resolved', 'I10', 'dx-hash-1')",
         "INSERT INTO diagnoses (id, record_id, description, providers, medical_date, extracted_at, "
         "description_normalized, status, icd10_hint, dedup_hash) "
         "VALUES (2, NULL, 'Asthma', '[]', NULL, '2024-03-02T10:00:00.000Z', 'asthma', 'active', 'J45', 'dx-hash-2')",
         "INSERT INTO clinical_notes (id, record_id, summary, summary_norm, doctor_name, facility_name, key_findings, "
         "follow_up, medical_date, extracted_at, dedup_hash) VALUES (1, 1, 'Visit', 'visit', 'Dr A', 'Clinic', "
         "'[\"bp\"]', '3 months', '2024-02-28', '2024-03-01T10:00:00.000Z', 'note-hash')"],
    18: obs(2, ", body_location, context_env_json", ", 'head', '{{}}'")
        + ["INSERT INTO log_entities (observation_id, kind, value) VALUES (1, 'mood', 'low')",
           "INSERT INTO daily_logs (day, summary) VALUES ('2025-01-01', 'ok')"],
    24: obs(2, ", enrichment_status, context_env_json", ", 'done', '{{\"room\":\"quiet\"}}'")
        + ["INSERT INTO diagnoses (id, owner_id, description, providers, extracted_at) "
           f"VALUES (1, '{OWNER}', 'Hypertension', '[]', '2024-03-01T10:00:00.000Z')"],
    27: obs(2, ", enrichment_status, voice_clip_path", ", 'done', '/clips/{i}.opus'")
        + [VOICE_V22.format(i=i) for i in (1, 2)]
        + ["UPDATE voice_signals SET phrase_energies = '[0.5,0.25]' WHERE observation_id = 1",
           "INSERT INTO language_signals (observation_id, overall_sentiment, primary_topic, extracted_at) "
           "VALUES (1, 'positive', 'sleep', '2025-01-01T08:00:05.000Z')"],
    30: obs(3, ", enrichment_status", ", 'done'") + [VOICE_V22.format(i=1)],
    33: obs(3, ", enrichment_status, uuid, voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes",
            ", 'done', 'uuid-{i}', '/clips/{i}.opus', '2025-01-02T00:00:00.000Z', {i}")
        + ["UPDATE health_observations SET voice_clip_bytes = 0 WHERE id = 1",
           "UPDATE health_observations SET voice_clip_bytes = NULL, voice_clip_uploaded_at = NULL WHERE id = 3",
           "INSERT INTO sync_outbox (uuid, queued_at) VALUES ('uuid-2', '2025-01-02T00:00:00.000Z')",
           "INSERT INTO sync_state (key, value) VALUES ('enabled', '1')"],
    37: obs(2, ", enrichment_status, uuid", ", 'done', 'uuid-{i}'")
        + [VOICE_V22.format(i=i) for i in (1, 2)]
        + ["UPDATE voice_signals SET hnr = 14.5, rms_decay_rate = -0.1 WHERE observation_id = 2"],
    46: obs(2, ", enrichment_status, uuid, intervention_qualification, utc_offset_minutes",
            ", 'done', 'uuid-{i}', '{{\"qualified\":true}}', 60")
        + [VOICE_V22.format(i=1)],
}


def build(version):
    statements = [s for v in sorted(HISTORY) if v <= version for s in HISTORY[v]]
    statements += SEEDS.get(version, [])
    statements.append(f"PRAGMA user_version = {version}")
    db = sqlite3.connect(":memory:")
    for s in statements:
        db.execute(s)
    assert db.execute("PRAGMA user_version").fetchone()[0] == version
    db.close()
    header = (f"-- SPDX-License-Identifier: MIT\n"
              f"-- A version-{version} database as the builds of that time left it. "
              f"Generated by build_fixtures.py; do not edit.\n")
    with open(os.path.join(HERE, f"v{version:02d}.sql"), "w", encoding="utf-8") as out:
        out.write(header)
        for s in statements:
            out.write(re.sub(r"\s*\n\s*", " ", s) + ";\n")


if __name__ == "__main__":
    for v in sorted(SEEDS):
        build(v)
