#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvenna::test {

// What a program run as a separate process gave back.
struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when it crashed or had to be stopped
  QByteArray out;
  QByteArray err;
};

// Runs a program as a user runs it, with `input` on its standard input and the given environment;
// stops it when it has not ended after five minutes. That is a guard against a hang, not a bound
// of any test: a sanitized build on a loaded machine takes well over a minute for the largest runs.
inline ProgramOutcome RunProgram(
    const QString& program, const QStringList& args, const QByteArray& input = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, args);
  process.write(input);
  process.closeWriteChannel();
  ProgramOutcome outcome;
  if (!process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished();
    outcome.err = "stopped: still running after five minutes";
    return outcome;
  }
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput();
  outcome.err = process.readAllStandardError();
  return outcome;
}

}  // namespace corvenna::test
