// SPDX-License-Identifier: MIT
// velsa-cli canonical IN OUT: a WAV (or stored clip) through the canonical preprocessing chain
// that model inputs get, written to OUT as raw float32 samples (native byte order), for the
// model tools that fit and evaluate on what the models actually see.
#include "cli.h"

#include "services/wellness/extractors/canonical_audio_pipeline.h"

#include <QFile>

static const CliCommand reg{{"canonical", "canonical IN OUT", "writes IN through the canonical chain to OUT, as raw float32 samples"},
                            [](CliArgs cli) -> QCoro::Task<int> {
                                const QStringList &args = cli.positional;
                                if (args.size() != 2) co_return cliError(QStringLiteral("usage: canonical IN OUT"));
                                const std::vector<float> samples = readAudioFileForCli(args[0]);
                                const std::vector<float> canonical = CanonicalAudioPipeline::process(samples);
                                QFile out(args[1]);
                                const auto bytes = static_cast<qint64>(canonical.size() * sizeof(float));
                                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(reinterpret_cast<const char *>(canonical.data()), bytes) != bytes) {
                                    co_return cliError(QStringLiteral("cannot write ") + args[1]);
                                }
                                printJson(Json{{"samples", samples.size()}, {"canonical", canonical.size()}});
                                co_return 0;
                            }};
